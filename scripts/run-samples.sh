#!/usr/bin/env bash
# Builds the plugin and the picmeta command into build/samples (preset
# samples: no tests, so no GoogleTest) and runs the command over the sample
# images bundled in samples/.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

bash scripts/setup-deps.sh
cmake --workflow --preset samples
build/samples/picmeta "$@"
