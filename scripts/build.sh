#!/usr/bin/env bash
# Configures and builds one preset (default: release): all of it, or only the
# targets named after the preset.
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-release}"
targets=("${@:2}")
bash scripts/setup.sh
source scripts/ccache-env.sh
# On a miss, ccache takes the headers a source read from the compiler's own
# dependency file (-MD, which the presets' Ninja builds pass) instead of
# running the preprocessor once more before compiling.
export CCACHE_DEPEND="${CCACHE_DEPEND:-1}"
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "${VELTO_JOBS:-$(nproc)}" ${targets[@]/#/--target=}
