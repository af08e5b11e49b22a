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
# Half-made roots of runs that were killed: what they mounted first.
for old in "$cache"/.compat-"$suite".*; do
  [ -d "$old" ] || continue
  findmnt -rn -o TARGET | grep -F "$old/" | sort -r | xargs -r -n1 umount -l 2>/dev/null || true
  rm -rf --one-file-system "$old"
done
work=$(mktemp -d "$cache/.compat-$suite.XXXXXX")
cleanup() {
  findmnt -rn -o TARGET | grep -F "$work/" | sort -r | xargs -r -n1 umount -l 2>/dev/null || true
  rm -rf --one-file-system "$work"
}
trap cleanup EXIT
# The packages are checked against the Debian archive's keys, and a Release
# file whose signature cannot be checked stops the run; no step may hang.
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
[ -f "$keyring" ] || { echo "compat-root: $keyring is missing (bash scripts/setup-deps.sh --compat)" >&2; exit 1; }
bootstrap() {
  timeout 900 debootstrap --keyring="$keyring" --force-check-gpg --variant="$variant" --include="$packages" \
    "$suite" "$work/root" "$1" >"$work/log" 2>&1
}
echo "compat-root: making a Debian $suite root in $root (debootstrap --variant=$variant --include=$packages)" >&2
# The archive keeps bullseye once the mirror drops it.
if ! bootstrap "$mirror"; then
  tail -20 "$work/log" >&2
  echo "compat-root: debootstrap from $mirror failed; trying http://archive.debian.org/debian" >&2
  findmnt -rn -o TARGET | grep -F "$work/" | sort -r | xargs -r -n1 umount -l 2>/dev/null || true
  rm -rf --one-file-system "$work/root"
  bootstrap http://archive.debian.org/debian || { tail -20 "$work/log" >&2; exit 1; }
fi
# Nothing of the download is needed again.
rm -rf "$work/root/var/cache/apt/archives/"*.deb
# Another run may have made the same root meanwhile; either one will do.
mv -T "$work/root" "$root" 2>/dev/null || [ -x "$root/usr/bin/g++" ]
echo "$root"
