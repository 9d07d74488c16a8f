#!/usr/bin/env bash
# Builds and runs the tests: first everything in the optimised build, then
# again under AddressSanitizer + UndefinedBehaviorSanitizer, and once more
# under ThreadSanitizer for what runs threads (the client library's tests and
# the end-to-end tests; the presets name the targets and tests of that pass).
# Prints the elapsed and CPU time (user + system, of everything it ran) of
# each pass.
set -euo pipefail
cd "$(dirname "$0")/.."

# Sets CPU to the seconds of CPU time used so far by this shell's finished
# children. `times` runs in this shell itself: in a pipeline or a command
# substitution it would report the subshell's children, that is none.
times_file=$(mktemp)
trap 'rm -f "$times_file"' EXIT
cpu_seconds() {
  times >"$times_file"
  CPU=$(awk 'NR == 2 { for (i = 1; i <= 2; i++) { split($i, t, "m"); s += t[1] * 60 + t[2] } printf "%.0f", s }' "$times_file")
}

for preset in release sanitize tsan; do
  start_wall=$SECONDS
  cpu_seconds
  start_cpu=$CPU
  bash scripts/build.sh "$preset"
  echo "== tests ($preset), ${SECONDS} s in"
  ctest --preset "$preset"
  cpu_seconds
  echo "== pass $preset: $((SECONDS - start_wall)) s elapsed, $((CPU - start_cpu)) s CPU (user + system)"
done
cpu_seconds
echo "== all passes: ${SECONDS} s elapsed, $CPU s CPU"
