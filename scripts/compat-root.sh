#!/usr/bin/env bash
# Prints the path of a Debian 11 (bullseye, glibc 2.31, GCC 10) root with a
# C++ compiler, made with debootstrap the first time and kept afterwards in
# PICMETA_COMPAT_CACHE (default /var/cache/picmeta), one folder per variant
# and package list, so that later runs reuse it. A root is complete only
# once it is renamed into place: an interrupted run leaves no half-made one.
# Needs root (debootstrap and chroot) and the network the first time.
#   bash scripts/compat-root.sh
set -euo pipefail

suite=bullseye
variant=minbase
packages=g++,libc6-dev
mirror=${PICMETA_COMPAT_MIRROR:-http://deb.debian.org/debian}
cache=${PICMETA_COMPAT_CACHE:-/var/cache/picmeta}

key=$(printf '%s %s %s' "$suite" "$variant" "$packages" | sha256sum | cut -c1-12)
root="$cache/compat-$suite-$key"
if [ -x "$root/usr/bin/g++" ]; then
  echo "$root"
  exit 0
fi

command -v debootstrap >/dev/null 2>&1 || { echo "compat-root: debootstrap is missing (bash scripts/setup-deps.sh --compat)" >&2; exit 1; }
mkdir -p "$cache"
work=$(mktemp -d "$cache/.compat-$suite.XXXXXX")
trap 'rm -rf "$work"' EXIT
echo "compat-root: making a Debian $suite root in $root (debootstrap --variant=$variant --include=$packages)" >&2
# The archive keeps bullseye once the mirror drops it.
if ! debootstrap --variant="$variant" --include="$packages" "$suite" "$work/root" "$mirror" >"$work/log" 2>&1; then
  tail -20 "$work/log" >&2
  echo "compat-root: debootstrap from $mirror failed; trying http://archive.debian.org/debian" >&2
  rm -rf "$work/root"
  debootstrap --variant="$variant" --include="$packages" "$suite" "$work/root" http://archive.debian.org/debian \
    >"$work/log" 2>&1 || { tail -20 "$work/log" >&2; exit 1; }
fi
# Nothing of the download is needed again.
rm -rf "$work/root/var/cache/apt/archives/"*.deb
# Another run may have made the same root meanwhile; either one will do.
mv -T "$work/root" "$root" 2>/dev/null || [ -x "$root/usr/bin/g++" ]
echo "$root"
