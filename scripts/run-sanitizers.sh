#!/usr/bin/env bash
# Builds and runs the whole test suite twice: with AddressSanitizer and
# UndefinedBehaviorSanitizer (preset asan, build/asan) and with
# ThreadSanitizer (preset tsan, build/tsan). Any sanitizer report fails the
# test that caused it, so this script fails. Arguments pick presets:
#   scripts/run-sanitizers.sh          both
#   scripts/run-sanitizers.sh tsan     one
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source scripts/parallelism.sh

presets=("$@")
[ ${#presets[@]} -eq 0 ] && presets=(asan tsan)

failed=0
for preset in "${presets[@]}"; do
    start=$SECONDS
    # A build folder configured earlier with another compiler is configured afresh.
    cmake --preset "$preset" >/dev/null || cmake --preset "$preset" --fresh >/dev/null
    status=0
    cmake --workflow --preset "$preset" || status=$?
    bash scripts/list-skipped.sh "build/$preset/junit.xml" "$preset" || true
    echo "run-sanitizers: $preset: built and tested in $((SECONDS - start)) s, $([ $status -eq 0 ] && echo passed || echo FAILED)"
    [ $status -eq 0 ] || failed=1
done
exit $failed
