#!/usr/bin/env bash
# The Linux plugin on an older system for real: in a Debian 11 root
# (bullseye: glibc 2.31, GCC 10's libstdc++; scripts/compat-root.sh makes it
# once and keeps it), a small C host (tests/compat/compat-host.c) is built
# with that root's own compiler and loads the plugin built here; its answers
# for every field of every sample, through both value exports, must be the
# ones the same host built here gets from the same plugin.
#   bash scripts/run-compat-tests.sh [PLUGIN]    (default build/linux/picmeta.wdx,
#                                                built first when missing)
# Needs root for debootstrap and chroot; skips, saying so, without it.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

if [ "$(id -u)" -ne 0 ]; then
  echo "compat: skipped: making and entering the Debian 11 root needs root (debootstrap, chroot)"
  exit 0
fi
plugin=${1:-build/linux/picmeta.wdx}
if [ $# -eq 0 ]; then
  # Built (again where the sources changed), so that no old plugin is tested.
  [ -f build/linux/CMakeCache.txt ] || cmake --preset linux >/dev/null
  cmake --build build/linux --target picmeta
fi
[ -f "$plugin" ] || { echo "compat: $plugin is missing" >&2; exit 1; }
command -v gcc >/dev/null 2>&1 || { echo "compat: gcc is missing (bash scripts/setup-deps.sh)" >&2; exit 1; }

root=$(bash scripts/compat-root.sh)
work=$(mktemp -d "$root/tmp/picmeta-compat.XXXXXX")
here=$(mktemp -d "${TMPDIR:-/tmp}/picmeta-compat.XXXXXX")
trap 'rm -rf "$work" "$here"' EXIT
inside=/tmp/$(basename "$work")
for folder in "$work" "$here"; do
  mkdir -p "$folder/samples"
  cp samples/* "$folder/samples/"
  cp "$plugin" "$folder/picmeta.wdx"
  cp tests/compat/compat-host.c "$folder/"
done

flags=(-std=c99 -O2 -Wall -Wextra -Werror)
gcc "${flags[@]}" -o "$here/compat-host" "$here/compat-host.c" -ldl
(cd "$here/samples" && ../compat-host ../picmeta.wdx *) >"$here/answers.tsv"

# The root's own compiler and C library; nothing of this system's
# environment goes in.
in_root() { timeout 300 chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 HOME=/root "$@"; }
echo "compat: $(in_root ldd --version | head -1), $(in_root gcc --version | head -1)"
in_root gcc "${flags[@]}" -o "$inside/compat-host" "$inside/compat-host.c" -ldl
status=0
in_root sh -c "cd $inside/samples && ../compat-host ../picmeta.wdx *" >"$work/answers.tsv" 2>"$work/errors.txt" ||
  status=$?
if [ $status -ne 0 ]; then
  echo "compat: FAIL: the plugin does not load in the Debian 11 root (exit status $status):"
  sed 's/^/  /' "$work/errors.txt"
  exit 1
fi

answers=$(grep -c $'\t[WA]\t' "$here/answers.tsv" || true)
if ! diff -u --label here --label "Debian 11" "$here/answers.tsv" "$work/answers.tsv" >"$here/diff.txt"; then
  echo "compat: FAIL: the plugin answers differently in the Debian 11 root:"
  head -40 "$here/diff.txt"
  exit 1
fi
[ "$answers" -gt 0 ] || { echo "compat: FAIL: the host asked no field of any sample" >&2; exit 1; }
echo "compat: $plugin loads in Debian 11 and gives there the $answers answers it gives here"
