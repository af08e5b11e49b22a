#!/usr/bin/env bash
# Installs the Debian packages that building picmeta needs and that are
# missing, and says so when it does. Nothing is installed when all is there.
#   bash tools/setup-deps.sh          compiler, CMake and Ninja
#   bash tools/setup-deps.sh --tests  the same, GoogleTest, and for the benchmark
#                                     Google Benchmark and libtiff (the benchmark's
#                                     reference; the plugin never links it)
set -euo pipefail

want_tests=false
case "${1:-}" in
  "") ;;
  --tests) want_tests=true ;;
  *) echo "usage: bash tools/setup-deps.sh [--tests]" >&2; exit 2 ;;
esac

missing=()
command -v cmake >/dev/null 2>&1 || missing+=(cmake)
command -v ninja >/dev/null 2>&1 || missing+=(ninja-build)
command -v g++ >/dev/null 2>&1 || missing+=(g++)
# find_package(GTest) needs the headers and the CMake package files.
have_gtest() {
  local header config
  for header in /usr/include/gtest/gtest.h /usr/local/include/gtest/gtest.h; do
    [ -f "$header" ] || continue
    for config in /usr/lib/*/cmake/GTest/GTestConfig.cmake /usr/lib/cmake/GTest/GTestConfig.cmake \
                  /usr/local/lib/cmake/GTest/GTestConfig.cmake /usr/local/lib/*/cmake/GTest/GTestConfig.cmake; do
      [ -f "$config" ] && return 0
    done
  done
  return 1
}
if $want_tests && ! have_gtest; then
  missing+=(libgtest-dev)
fi
# The benchmark (bench/) builds only where both are found.
have_deb() {
  command -v dpkg-query >/dev/null 2>&1 &&
    dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}
if $want_tests; then
  have_deb libbenchmark-dev || missing+=(libbenchmark-dev)
  have_deb libtiff-dev || missing+=(libtiff-dev)
fi

if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -eq 0 ]; then
    as_root=()
  elif command -v sudo >/dev/null 2>&1; then
    as_root=(sudo)
  else
    echo "setup-deps: missing Debian packages: ${missing[*]}; install them as root (apt-get install ${missing[*]})" >&2
    exit 1
  fi
  if ! command -v apt-get >/dev/null 2>&1; then
    echo "setup-deps: missing ${missing[*]} and no apt-get to install them with" >&2
    exit 1
  fi
  echo "setup-deps: installing missing Debian packages: ${missing[*]}"
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The presets need CMake 3.25.
version=$(cmake --version | sed -n '1s/[^0-9]*\([0-9][0-9]*\.[0-9][0-9]*\).*/\1/p')
major=${version%%.*}
minor=${version#*.}
if [ "$major" -lt 3 ] || { [ "$major" -eq 3 ] && [ "$minor" -lt 25 ]; }; then
  echo "setup-deps: CMake $version is too old: the linux preset needs CMake 3.25 or newer" >&2
  exit 1
fi
