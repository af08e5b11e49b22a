#!/usr/bin/env bash
# Builds the plugin and the picmeta command into build/linux and runs the
# command over the sample images bundled in samples/.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

bash tools/setup-deps.sh
# The tests are not needed here, so neither is GoogleTest.
cmake --preset linux -DPICMETA_TESTS=OFF
cmake --build --preset linux --target picmeta_cli
build/linux/picmeta "$@"
