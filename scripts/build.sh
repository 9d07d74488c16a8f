#!/usr/bin/env bash
# Configures and builds one preset (default: release).
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-release}"
bash scripts/setup.sh
source scripts/ccache-env.sh
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "${VELTO_JOBS:-$(nproc)}"
