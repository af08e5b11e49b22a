#!/usr/bin/env bash
# Builds the plugin and the command for Linux, 32-bit and 64-bit Windows and
# writes the four install packages into dist/:
#   dist/picmeta-<version>-windows.zip          (Total Commander / Double Commander on Windows)
#   dist/picmeta-<version>-windows-cli.zip      (the picmeta command for Windows x64)
#   dist/picmeta-<version>-linux-x86_64.tar.gz  (Double Commander on Linux, and the picmeta command)
#   dist/picmeta_<version>_amd64.deb            (the same for Debian and its derivatives)
#   dist/picmeta-<version>-linux-aarch64.tar.gz and dist/picmeta_<version>_arm64.deb
#                                               (the same two for 64-bit ARM, cross-built)
# Installs only what building and packing need (compilers, CMake, Ninja, the
# Debian packaging tools); the packaging builds go to build/package/ without
# tests, so neither GoogleTest nor Wine is needed. Runs lintian on the
# Debian package when lintian is there.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

bash scripts/setup-deps.sh --package
# The Windows builds first: the package workflow's dist target packs them
# with the Linux build (the package-* presets, build/package/).
cmake --workflow --preset package-win32
cmake --workflow --preset package-win64
# The arm64 build too, which the dist target packs beside the x86-64 one.
cmake --workflow --preset package-arm64
cmake --workflow --preset package
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/package/linux/CMakeCache.txt)
if command -v lintian >/dev/null 2>&1; then
  lintian "dist/picmeta_${version}_amd64.deb"
  lintian "dist/picmeta_${version}_arm64.deb"
fi
ls -l dist/
