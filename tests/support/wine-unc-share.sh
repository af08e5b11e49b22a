#!/bin/sh
# Under Wine, a UNC name \\server\share\... is looked up as the folder
# dosdevices/unc/server/share of the prefix. This makes \\localhost\c$ (on
# Windows: the administrative share of drive C:) reach the prefix's drive C:,
# so that the tests can ask for their files by UNC names.
prefix="${WINEPREFIX:-$HOME/.wine}"
mkdir -p "$prefix/dosdevices/unc/localhost" && ln -sfn ../../c: "$prefix/dosdevices/unc/localhost/c\$"
