#!/usr/bin/env bash
# Configures and builds one preset (default: release): all of it, or only the
# targets named after the preset.
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-release}"
targets=("${@:2}")
bash scripts/setup.sh
source scripts/ccache-env.sh
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "${VELTO_JOBS:-$(nproc)}" ${targets[@]/#/--target=}
