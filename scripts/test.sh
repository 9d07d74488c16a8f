#!/usr/bin/env bash
# Builds and runs the tests: first everything in the optimised build, then
# again under AddressSanitizer + UndefinedBehaviorSanitizer, and once more
# under ThreadSanitizer for what runs threads (the client library's tests and
# the end-to-end tests; the presets name the targets and tests of that pass).
#
# The passes overlap: a pass's tests spend most of their time waiting (on the
# fake device, on deadlines, on throttled transfers), so the next pass builds
# while they run. Builds run one at a time, and so do the passes' tests;
# both at the same priority (a build at a lower one crawls on a machine that
# others load too, and tests at a lower one could starve past the bounds
# they wait within). Each build writes its output to
# build/test-logs/<pass>.build.log, shown when the build fails; each pass's
# test output is shown whole when its tests end. Every pass runs even when an
# earlier one failed; the command fails if any build or test did. Prints the
# elapsed and CPU time (user + system) of each build and each pass's tests,
# and of the whole command.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
source scripts/ccache-env.sh

passes=(release sanitize tsan)
logs=build/test-logs
mkdir -p "$logs"

# Each step runs in a job of its own (job control gives it its own process
# group, so an interrupted test command can end it and all it started), and
# leaves its exit code, elapsed seconds and CPU seconds in <log>.status.
# `times` reports the CPU time of the shell it runs in and of that shell's
# finished children; in a pipeline or a command substitution it would run in
# a subshell of its own and see none of them, hence the file.
cpu_seconds() {
  awk '{ for (i = 1; i <= 2; i++) { split($i, t, "m"); s += t[1] * 60 + t[2] } } END { printf "%.0f", s }' "$1"
}
set -m
declare -A step_of=()
start_step() {
  local name=$1 log=$2
  shift 2
  (
    set +e
    begin=$SECONDS
    "$@" </dev/null >"$log" 2>&1
    rc=$?
    times >"$log.times"
    echo "$rc $((SECONDS - begin)) $(cpu_seconds "$log.times")" >"$log.status"
    exit "$rc"
  ) &
  step_of[$!]="$name"
  echo "== $name started, ${SECONDS} s in"
}
stop_steps() {
  local pid
  for pid in "${!step_of[@]}"; do
    kill -TERM -- "-$pid" 2>/dev/null || true
  done
}
trap stop_steps EXIT
trap 'exit 130' INT
trap 'exit 143' TERM


failed=()
next=0
start_next_build() {
  if ((next < ${#passes[@]})); then
    local preset=${passes[next]}
    next=$((next + 1))
    start_step "build $preset" "$logs/$preset.build.log" bash scripts/build.sh "$preset"
  fi
}
# The tests of one pass at a time: two passes' tests side by side, beside a
# build, left a sanitized program too little of two cores to end within the
# generous bounds of the tests that wait for it.
built=()
testing=
start_next_tests() {
  if [ -z "$testing" ] && ((${#built[@]})); then
    testing=${built[0]}
    built=("${built[@]:1}")
    start_step "tests $testing" "$logs/$testing.tests.log" ctest --preset "$testing"
  fi
}

start_next_build
while ((${#step_of[@]})); do
  pid=
  wait -n -p pid || true
  [ -n "$pid" ] || continue
  name=${step_of[$pid]}
  unset "step_of[$pid]"
  read -r kind preset <<<"$name"
  log=$logs/$preset.$kind.log
  read -r rc elapsed cpu <"$log.status"
  if [ "$kind" = build ]; then
    if [ "$rc" -ne 0 ]; then
      cat "$log"
      failed+=("$name")
      echo "== build $preset FAILED after $elapsed s (output above; no later pass is built)"
      next=${#passes[@]}
      continue
    fi
    echo "== build $preset: $elapsed s elapsed, $cpu s CPU, ${SECONDS} s in"
    built+=("$preset")
    start_next_tests
    start_next_build
  else
    cat "$log"
    [ "$rc" -eq 0 ] || failed+=("$name")
    echo "== tests $preset: $elapsed s elapsed, $cpu s CPU, ${SECONDS} s in"
    testing=
    start_next_tests
  fi
done

times >"$logs/all.times"
echo "== all passes: ${SECONDS} s elapsed, $(cpu_seconds "$logs/all.times") s CPU"
if ((${#failed[@]})); then
  echo "== FAILED: ${failed[*]}"
  exit 1
fi
