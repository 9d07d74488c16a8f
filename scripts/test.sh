#!/usr/bin/env bash
# Builds and runs the tests: first everything in the optimised build, then
# again under AddressSanitizer + UndefinedBehaviorSanitizer, and once more
# under ThreadSanitizer for what runs threads (the client library's tests and
# the end-to-end tests; the presets name the targets and tests of that pass).
# Prints the elapsed and CPU time (user + system, of everything it ran) of
# each pass.
set -euo pipefail
cd "$(dirname "$0")/.."

# Seconds of CPU time used so far by this shell's finished children.
cpu_seconds() {
  times | awk 'NR == 2 { for (i = 1; i <= 2; i++) { split($i, t, "m"); s += t[1] * 60 + t[2] } printf "%.0f", s }'
}

for preset in release sanitize tsan; do
  start_wall=$SECONDS
  start_cpu=$(cpu_seconds)
  bash scripts/build.sh "$preset"
  echo "== tests ($preset), ${SECONDS} s in"
  ctest --preset "$preset"
  echo "== pass $preset: $((SECONDS - start_wall)) s elapsed, $(($(cpu_seconds) - start_cpu)) s CPU (user + system)"
done
echo "== all passes: ${SECONDS} s elapsed, $(cpu_seconds) s CPU"
