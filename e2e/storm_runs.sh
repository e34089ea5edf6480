#!/bin/sh
# Many short key storms into the real program, each from a fresh collection and with a
# seed of its own; prints the seeds whose program stopped answering.
#   e2e/storm_runs.sh [BUILD_DIR] [RUNS] [SECONDS] [FIRST_SEED]
# A failing seed is run again alone with
#   TAPEDEX_STORM_SEED=N TAPEDEX_STORM_SECONDS=S BUILD_DIR/e2e/e2e_tests --gtest_filter='*Storm*'
set -u
build=${1:-build}
runs=${2:-100}
seconds=${3:-3}
first=${4:-1}
failed=""
seed=$first
while [ "$seed" -lt $((first + runs)) ]; do
  if ! TAPEDEX_STORM_SEED=$seed TAPEDEX_STORM_SECONDS=$seconds \
      "$build/e2e/e2e_tests" --gtest_filter='*RandomStorm*' >"${TMPDIR:-/tmp}/storm-$$-$seed.log" 2>&1; then
    failed="$failed $seed"
    echo "seed $seed: no answer (log ${TMPDIR:-/tmp}/storm-$$-$seed.log)"
  else
    rm -f "${TMPDIR:-/tmp}/storm-$$-$seed.log"
  fi
  seed=$((seed + 1))
done
echo "runs: $runs, failed:${failed:- none}"
[ -z "$failed" ]
