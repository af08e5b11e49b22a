#!/usr/bin/env bash
# Builds and runs the whole test suite twice: with AddressSanitizer and
# UndefinedBehaviorSanitizer (preset asan, build/asan) and with
# ThreadSanitizer (preset tsan, build/tsan). Any sanitizer report fails the
# test that caused it, so this script fails. Arguments pick presets:
#   tools/run-sanitizers.sh          both
#   tools/run-sanitizers.sh tsan     one
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source tools/parallelism.sh

presets=("$@")
[ ${#presets[@]} -eq 0 ] && presets=(asan tsan)

failed=0
for preset in "${presets[@]}"; do
    start=$SECONDS
    # A build folder configured earlier with another compiler is configured afresh.
    cmake --preset "$preset" -DPICMETA_TESTS=ON >/dev/null || cmake --preset "$preset" -DPICMETA_TESTS=ON --fresh >/dev/null
    cmake --build --preset "$preset"
    built=$SECONDS
    status=0
    ctest --preset "$preset" --output-junit "$PWD/build/$preset/junit.xml" || status=$?
    bash tools/list-skipped.sh "build/$preset/junit.xml" "$preset" || true
    echo "run-sanitizers: $preset: build $((built - start)) s, tests $((SECONDS - built)) s, $([ $status -eq 0 ] && echo passed || echo FAILED)"
    [ $status -eq 0 ] || failed=1
done
exit $failed
