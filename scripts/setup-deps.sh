#!/usr/bin/env bash
# Installs the Debian packages that building picmeta needs and that are
# missing, and says so when it does. Nothing is installed when all is there.
#   bash scripts/setup-deps.sh          compiler, CMake, Ninja and pugixml (the command's XML)
#   bash scripts/setup-deps.sh --tests  the same, GoogleTest, for the benchmark
#                                     Google Benchmark and libtiff (the benchmark's
#                                     reference; the plugin never links it) and
#                                     valgrind (its instruction count), strace
#                                     (its count of system calls), and
#                                     for the package test dpkg-dev, lintian, man-db
#   bash scripts/setup-deps.sh --windows  the mingw-w64 cross compilers, GoogleTest's
#                                     sources, and Wine for 32- and 64-bit programs
#   bash scripts/setup-deps.sh --fuzz   clang with its sanitizer and libFuzzer runtimes
#   bash scripts/setup-deps.sh --package  what scripts/package.sh needs beyond the
#                                     compiler: the mingw-w64 and aarch64 cross compilers and
#                                     the Debian packaging tools (dpkg-dev for
#                                     dpkg-shlibdeps); no GoogleTest, no Wine
#   bash scripts/setup-deps.sh --dc     Double Commander (GTK), Xvfb, xdotool, xclip,
#                                     ImageMagick and Python, for the suite that drives
#                                     Double Commander
#   bash scripts/setup-deps.sh --arm64  the aarch64 cross compilers, qemu-user and
#                                     GoogleTest's sources, for the arm64 build's tests
#   bash scripts/setup-deps.sh --compat debootstrap, for the Debian 11 root of the
#                                     suite that loads the plugin on an older system
# The options combine.
set -euo pipefail

want_tests=false
want_windows=false
want_fuzz=false
want_package=false
want_dc=false
want_compat=false
want_arm64=false
for option in "$@"; do
  case "$option" in
    --tests) want_tests=true ;;
    --windows) want_windows=true ;;
    --fuzz) want_fuzz=true ;;
    --package) want_package=true ;;
    --dc) want_dc=true ;;
    --compat) want_compat=true ;;
    --arm64) want_arm64=true ;;
    *) echo "usage: bash scripts/setup-deps.sh [--tests] [--windows] [--fuzz] [--package] [--dc] [--arm64] [--compat]" >&2; exit 2 ;;
  esac
done

missing=()
command -v cmake >/dev/null 2>&1 || missing+=(cmake)
command -v ninja >/dev/null 2>&1 || missing+=(ninja-build)
command -v g++ >/dev/null 2>&1 || missing+=(g++)
# The command's Double Commander setup reads and writes XML with pugixml,
# linked in from Debian's static archive.
[ -f /usr/include/pugixml.hpp ] || missing+=(libpugixml-dev)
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
  command -v valgrind >/dev/null 2>&1 || missing+=(valgrind)
  command -v strace >/dev/null 2>&1 || missing+=(strace)
fi

if $want_fuzz; then
  command -v clang++ >/dev/null 2>&1 || missing+=(clang)
  have_deb libclang-rt-14-dev || have_deb libclang-rt-dev || missing+=(libclang-rt-14-dev)
fi
# The Debian package is made with dpkg-deb and dpkg-shlibdeps (dpkg-dev);
# its test checks it with lintian and renders its manual page with man.
if $want_tests || $want_package; then
  command -v dpkg-shlibdeps >/dev/null 2>&1 || missing+=(dpkg-dev)
fi
if $want_tests; then
  command -v lintian >/dev/null 2>&1 || missing+=(lintian)
  command -v man >/dev/null 2>&1 || missing+=(man-db)
fi
if $want_dc; then
  command -v doublecmd >/dev/null 2>&1 || missing+=(doublecmd-gtk)
  command -v Xvfb >/dev/null 2>&1 || missing+=(xvfb)
  command -v xdotool >/dev/null 2>&1 || missing+=(xdotool)
  command -v xclip >/dev/null 2>&1 || missing+=(xclip)
  { command -v import >/dev/null 2>&1 && command -v identify >/dev/null 2>&1; } || missing+=(imagemagick)
  # The suite reads picmeta --json with Python's json module.
  command -v python3 >/dev/null 2>&1 || missing+=(python3)
fi
# The arm64 build: the cross compilers (with the arm64 C library and
# binutils), for packaging too; its tests run under qemu-user, with
# GoogleTest built from its sources as for the Windows builds.
if $want_arm64 || $want_package; then
  command -v aarch64-linux-gnu-g++ >/dev/null 2>&1 || missing+=(g++-aarch64-linux-gnu)
fi
if $want_arm64; then
  command -v aarch64-linux-gnu-gcc >/dev/null 2>&1 || missing+=(gcc-aarch64-linux-gnu)
  command -v qemu-aarch64 >/dev/null 2>&1 || missing+=(qemu-user)
  [ -f /usr/src/googletest/CMakeLists.txt ] || missing+=(googletest)
  command -v gcc >/dev/null 2>&1 || missing+=(gcc)
fi
# The compat suite builds its host here with gcc too; debootstrap checks
# what it downloads against the Debian archive's keys, with gpgv.
if $want_compat; then
  command -v debootstrap >/dev/null 2>&1 || missing+=(debootstrap)
  command -v gcc >/dev/null 2>&1 || missing+=(gcc)
  command -v gpgv >/dev/null 2>&1 || missing+=(gpgv)
  [ -f /usr/share/keyrings/debian-archive-keyring.gpg ] || missing+=(debian-archive-keyring)
fi
# 32-bit Wine needs the i386 architecture, which apt must know before it can
# find wine32.
need_i386=false
# The Windows plugins are built for packaging too; only their tests need Wine.
if $want_windows || $want_package; then
  command -v i686-w64-mingw32-g++-win32 >/dev/null 2>&1 || missing+=(g++-mingw-w64-i686-win32)
  command -v x86_64-w64-mingw32-g++-win32 >/dev/null 2>&1 || missing+=(g++-mingw-w64-x86-64-win32)
fi
if $want_windows; then
  [ -f /usr/src/googletest/CMakeLists.txt ] || missing+=(googletest)
  command -v wine >/dev/null 2>&1 || missing+=(wine)
  have_deb wine64 || missing+=(wine64)
  if ! have_deb wine32:i386; then
    missing+=(wine32:i386)
    dpkg --print-foreign-architectures 2>/dev/null | grep -qx i386 || need_i386=true
  fi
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
  if $need_i386; then
    echo "setup-deps: adding the i386 architecture for 32-bit Wine (dpkg --add-architecture i386)"
    "${as_root[@]}" dpkg --add-architecture i386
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
