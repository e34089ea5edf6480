#!/bin/sh
# Both imports killed at random moments many more times than the tests do, in rounds of
# a seed each; prints the seeds whose collection was left neither as it was nor complete.
#   e2e/import_kills.sh [BUILD_DIR] [ROUNDS] [RUNS_PER_ROUND] [FIRST_SEED]
# A failing seed is run again alone with
#   TAPEDEX_KILL_SEED=N TAPEDEX_KILL_RUNS=R BUILD_DIR/tests/commands/commands_tests \
#     --gtest_filter='*ImportKill*'
set -u
build=${1:-build}
rounds=${2:-10}
runs=${3:-300}
first=${4:-1}
failed=""
seed=$first
while [ "$seed" -lt $((first + rounds)) ]; do
  log="${TMPDIR:-/tmp}/import-kills-$$-$seed.log"
  if ! TAPEDEX_KILL_SEED=$seed TAPEDEX_KILL_RUNS=$runs \
      "$build/tests/commands/commands_tests" --gtest_filter='*ImportKill*' >"$log" 2>&1; then
    failed="$failed $seed"
    echo "seed $seed: left half imported (log $log)"
  else
    rm -f "$log"
  fi
  seed=$((seed + 1))
done
echo "rounds: $rounds of $runs kills per import, failed:${failed:- none}"
[ -z "$failed" ]
