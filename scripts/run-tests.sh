#!/usr/bin/env bash
# Builds everything and runs every test suite, installing the Debian packages
# they need when they are missing:
#   linux       the Linux build (build/linux) and its tests
#   windows     the 32-bit and x64 Windows builds (build/win32, build/win64),
#               their tests under Wine in a Wine prefix of its own, and the
#               check of the built DLLs' exports, imports and version
#   sanitizers  the whole suite under AddressSanitizer + UndefinedBehaviorSanitizer
#               (build/asan) and under ThreadSanitizer (build/tsan)
#   fuzz        each fuzz target for PICMETA_FUZZ_SECONDS seconds (default 60)
#               (build/fuzz), after its seed corpus is prepared
#   dc          the Linux plugin in a real Double Commander on a private X
#               display (scripts/run-dc-tests.sh)
#   arm64       the arm64 build (build/arm64) and its tests under qemu-user, and
#               its plugin's answers compared with the x86-64 one's on the
#               samples and the corpus (scripts/run-arm64-tests.sh)
#   compat      the Linux plugin (build/linux) loaded in a Debian 11 root by a
#               host built there, its answers on the samples compared with
#               those here (scripts/run-compat-tests.sh; needs root)
#   bash scripts/run-tests.sh [linux] [windows] [sanitizers] [fuzz] [dc] [arm64] [compat]   (default: all)
# The tests that need the sample corpus (../shared/corpus beside the checkout)
# skip, saying so, when it is absent.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source scripts/parallelism.sh

suites=("$@")
[ ${#suites[@]} -gt 0 ] || suites=(linux windows sanitizers fuzz dc arm64 compat)
for suite in "${suites[@]}"; do
  case "$suite" in
    linux | windows | sanitizers | fuzz | dc | arm64 | compat) ;;
    *) echo "usage: bash scripts/run-tests.sh [linux] [windows] [sanitizers] [fuzz] [dc] [arm64] [compat]" >&2; exit 2 ;;
  esac
done

for suite in "${suites[@]}"; do
  start=$SECONDS
  echo "run-tests: --- $suite ---"
  case "$suite" in
    linux)
      bash scripts/setup-deps.sh --tests
      status=0
      cmake --workflow --preset linux || status=$?
      bash scripts/list-skipped.sh build/linux/junit.xml linux
      [ $status -eq 0 ] || exit $status
      ;;
    windows) bash scripts/run-windows-tests.sh ;;
    sanitizers)
      bash scripts/setup-deps.sh --tests
      bash scripts/run-sanitizers.sh
      ;;
    fuzz) bash scripts/run-fuzz.sh "${PICMETA_FUZZ_SECONDS:-60}" ;;
    dc)
      bash scripts/setup-deps.sh
      bash scripts/run-dc-tests.sh
      ;;
    arm64)
      bash scripts/setup-deps.sh --arm64
      bash scripts/run-arm64-tests.sh
      ;;
    compat)
      bash scripts/setup-deps.sh --compat
      bash scripts/run-compat-tests.sh
      ;;
  esac
  echo "run-tests: $suite passed in $((SECONDS - start)) s"
done
