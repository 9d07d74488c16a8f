#!/usr/bin/env bash
# Builds and runs every test: first the optimised build, then the whole suite
# again under AddressSanitizer + UndefinedBehaviorSanitizer, and once more
# under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
for preset in release sanitize tsan; do
  bash scripts/build.sh "$preset"
  echo "== tests ($preset), ${SECONDS} s in"
  ctest --preset "$preset"
done
