#!/usr/bin/env bash
# Builds the 32-bit and the 64-bit Windows plugin and their tests with
# mingw-w64 and runs the tests under Wine, in a Wine prefix of its own in a
# temporary folder that is removed afterwards. Installs the cross compilers
# and Wine when they are missing.
#   bash scripts/run-windows-tests.sh [win32] [win64]   (default: both)
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source scripts/parallelism.sh

presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(win32 win64)

bash scripts/setup-deps.sh --windows

prefix=$(mktemp -d "${TMPDIR:-/tmp}/picmeta-wine.XXXXXX")
export WINEPREFIX="$prefix" WINEDEBUG=-all
# No Mono or Gecko: nothing here needs them, and their installers would ask.
export WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  rm -rf "$prefix"
}
trap cleanup EXIT

echo "run-windows-tests: creating the Wine prefix $prefix"
wineboot -i </dev/null >/dev/null 2>&1
wineserver -w
# A persistent server, with Wine's own background processes started here, so
# that each test program starts quickly. They must not start from a test
# program: they would inherit its output pipe and hold it open, and CTest
# would wait for the end of that output until its timeout. Made sure of
# before each suite (it costs nothing when they already run).
start_wine() {
  # Fails, harmlessly, when the server already runs.
  wineserver -p 2>/dev/null || true
  wine cmd /c exit </dev/null >/dev/null 2>&1
}

for preset in "${presets[@]}"; do
  echo "run-windows-tests: $preset"
  # A build folder configured earlier with other compilers is configured afresh.
  cmake --preset "$preset" >/dev/null || cmake --preset "$preset" --fresh >/dev/null
  start_wine
  # A program that Wine did not start (it wrote no start line) is started
  # again by wine-run.sh, which says so in the test's output; those lines
  # are gathered here.
  status=0
  cmake --workflow --preset "$preset" || status=$?
  bash scripts/list-skipped.sh "build/$preset/junit.xml" "$preset"
  repeats=$(grep -h '^wine-run.sh: Wine did not start' "build/$preset/Testing/Temporary/LastTest.log" 2>/dev/null || true)
  if [ -n "$repeats" ]; then
    echo "run-windows-tests: $preset: $(printf '%s\n' "$repeats" | wc -l) programs started again because Wine did not start them:"
    printf '  %s\n' "$repeats"
  else
    echo "run-windows-tests: $preset: no program started again"
  fi
  [ $status -eq 0 ] || exit $status
done
