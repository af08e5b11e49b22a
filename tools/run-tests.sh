#!/usr/bin/env bash
# Builds everything into build/linux and runs every test. The tests that
# need the sample corpus (../shared/corpus beside the checkout) skip, saying
# so, when it is absent.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

bash tools/setup-deps.sh --tests
cmake --preset linux -DPICMETA_TESTS=ON
cmake --build --preset linux
ctest --preset linux
