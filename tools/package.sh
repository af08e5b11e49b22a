#!/usr/bin/env bash
# Builds the plugin for Linux, 32-bit and 64-bit Windows and writes the two
# install packages into dist/:
#   dist/picmeta-<version>-windows.zip          (Total Commander / Double Commander on Windows)
#   dist/picmeta-<version>-linux-x86_64.tar.gz  (Double Commander on Linux, and the picmeta command)
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

bash tools/setup-deps.sh --tests --windows
for preset in linux win32 win64; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" --target picmeta picmeta_cli
done
cmake --build --preset linux --target dist
