#!/bin/sh
# Runs a test program under Wine for CTest: wine-run.sh <wine> <program> [arguments].
# Wine starts its background processes (services.exe, explorer.exe, ...) with
# the first program of a session, and they inherit that program's output
# pipe: CTest would then wait for the end of the output until its timeout.
# So they are started here first, with no pipe to inherit, whenever none run
# for this Wine prefix.
wine="$1"
shift
running=no
for cmdline in $(grep -alF 'system32\services.exe' /proc/[0-9]*/cmdline 2>/dev/null); do
    environ="${cmdline%/cmdline}/environ"
    if [ -n "${WINEPREFIX:-}" ]; then
        grep -qzxF "WINEPREFIX=$WINEPREFIX" "$environ" 2>/dev/null && running=yes
    else
        grep -qz '^WINEPREFIX=' "$environ" 2>/dev/null || running=yes
    fi
    [ "$running" = yes ] && break
done
if [ "$running" = no ]; then
    "$wine" cmd /c exit </dev/null >/dev/null 2>&1
fi
exec "$wine" "$@"
