#!/usr/bin/env bash
# Builds velto and shows it at work: its help and version.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh release
velto=build/release/app/velto
"$velto" --version
"$velto" --help
