#!/usr/bin/env bash
# The arm64 build (build/arm64, Debian's aarch64 cross compiler) and the
# Linux tests run on it under qemu-user, the corpus test included, each test
# program in one process; then the arm64 plugin's answers for every field of
# every sample and corpus file, through both value exports, must be the
# x86-64 plugin's (build/linux, built first when missing), as
# tests/compat/compat-host.c gets them, built for each processor.
#   bash scripts/run-arm64-tests.sh
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

status=0
cmake --workflow --preset arm64 || status=$?
bash scripts/list-skipped.sh build/arm64/junit.xml arm64
# Each test program is one CTest test here (PICMETA_TESTS_BY_PROGRAM): the
# cases that skipped inside a program are in its output.
inside=$(grep -a -E '^\[  SKIPPED \] [^ ]+ \([0-9]+ ms\)' build/arm64/junit.xml | sed -E 's/ \([0-9]+ ms\)$//; s/^\[  SKIPPED \] /  /' |
  LC_ALL=C sort -u || true)
if [ -n "$inside" ]; then
  echo "arm64: $(wc -l <<<"$inside") test cases skipped inside the test programs (their reasons in build/arm64/junit.xml):"
  echo "$inside"
fi
[ $status -eq 0 ] || exit $status

if [ ! -f build/linux/picmeta.wdx ]; then
  cmake --preset linux >/dev/null
  cmake --build build/linux --target picmeta
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/picmeta-arm64.XXXXXX")
trap 'rm -rf "$work"' EXIT
flags=(-std=c99 -O2 -Wall -Wextra -Werror)
gcc "${flags[@]}" -o "$work/host-x86_64" tests/compat/compat-host.c -ldl
aarch64-linux-gnu-gcc "${flags[@]}" -o "$work/host-aarch64" tests/compat/compat-host.c -ldl

# The samples, and the corpus beside the checkout where it is.
files=(samples/*)
corpus=../shared/corpus
if [ -f "$corpus/manifest.tsv" ]; then
  files+=("$corpus"/*)
else
  echo "arm64: $corpus is absent: the plugins are compared on the samples alone"
fi
"$work/host-x86_64" build/linux/picmeta.wdx "${files[@]}" >"$work/x86_64.tsv"
qemu-aarch64 -L /usr/aarch64-linux-gnu "$work/host-aarch64" build/arm64/picmeta.wdx "${files[@]}" >"$work/aarch64.tsv"
answers=$(grep -c $'\t[WA]\t' "$work/x86_64.tsv" || true)
if ! diff -u --label x86-64 --label arm64 "$work/x86_64.tsv" "$work/aarch64.tsv" >"$work/diff.txt"; then
  echo "arm64: FAIL: the arm64 plugin answers differently from the x86-64 one:"
  head -40 "$work/diff.txt"
  exit 1
fi
[ "$answers" -gt 0 ] || { echo "arm64: FAIL: the hosts asked no field of any file" >&2; exit 1; }
echo "arm64: the arm64 plugin gives the x86-64 plugin's $answers answers on ${#files[@]} files"
