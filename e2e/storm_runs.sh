#!/bin/sh
# Many short key storms into the real program, each from a fresh collection and with a
# seed of its own; prints the seeds whose program stopped answering.
#   e2e/storm_runs.sh [BUILD_DIR] [RUNS] [SECONDS] [FIRST_SEED] [files|server]
# With `server`, each run is two stations storming at once on one fresh schema of a
# private PostgreSQL cluster that the script starts and stops (the seed and the seed
# plus 100000); a run fails when either station stops answering.
# A failing seed is run again alone with
#   TAPEDEX_STORM_SEED=N TAPEDEX_STORM_SECONDS=S BUILD_DIR/e2e/e2e_tests --gtest_filter='*Storm*'
# (and, for a server run, TAPEDEX_STORM_DATABASE set to the schema's connection string).
set -u
build=${1:-build}
runs=${2:-100}
seconds=${3:-3}
first=${4:-1}
mode=${5:-files}
tmp=${TMPDIR:-/tmp}
failed=""

# One storm of one station: the program on files, or on $database when it is set.
storm() {  # storm SEED LOG
  TAPEDEX_STORM_SEED=$1 TAPEDEX_STORM_SECONDS=$seconds TAPEDEX_STORM_DATABASE=${database:-} \
    "$build/e2e/e2e_tests" --gtest_filter='*RandomStorm*' >"$2" 2>&1
}

# The private cluster of a server run: a Unix socket in its own directory, no TCP.
bin=/usr/lib/postgresql/15/bin
cluster=""
as_owner() {
  if [ "$(id -u)" -eq 0 ]; then su postgres -s /bin/sh -c "$1"; else sh -c "$1"; fi
}
stop_cluster() {
  [ -n "$cluster" ] || return 0
  as_owner "$bin/pg_ctl -D $cluster/data -m fast -w stop >/dev/null 2>&1"
  rm -rf "$cluster"
}
if [ "$mode" = server ]; then
  cluster=$(mktemp -d "$tmp/tapedex-storm-pg-XXXXXX")
  chmod 755 "$cluster"
  [ "$(id -u)" -eq 0 ] && chown postgres "$cluster"
  trap stop_cluster EXIT INT TERM
  as_owner "$bin/initdb -D $cluster/data -A trust -U postgres -E UTF8 --locale=C >$cluster/initdb.log 2>&1 &&
    mkdir $cluster/sock &&
    $bin/pg_ctl -D $cluster/data -l $cluster/pg.log -w -o \"-k $cluster/sock -c listen_addresses='' -c fsync=off\" start >/dev/null &&
    $bin/createdb -h $cluster/sock -U postgres tapedex" || { echo "the cluster did not start"; exit 2; }
fi

seed=$first
while [ "$seed" -lt $((first + runs)) ]; do
  log="$tmp/storm-$$-$seed.log"
  if [ "$mode" = server ]; then
    database="host=$cluster/sock user=postgres dbname=tapedex options='-csearch_path=storm$seed'"
    "$build/tools/tapedex-gen" --database "$database" --videos 40 >"$log.gen" 2>&1
    storm "$((seed + 100000))" "$log.other" &
    other=$!
    storm "$seed" "$log"
    one=$?
    wait "$other"
    two=$?
    if [ "$one" -ne 0 ] || [ "$two" -ne 0 ]; then
      failed="$failed $seed"
      echo "seed $seed: no answer (logs $log, $log.other)"
    else
      rm -f "$log" "$log.other" "$log.gen"
    fi
  elif ! storm "$seed" "$log"; then
    failed="$failed $seed"
    echo "seed $seed: no answer (log $log)"
  else
    rm -f "$log"
  fi
  seed=$((seed + 1))
done
echo "runs: $runs, failed:${failed:- none}"
[ -z "$failed" ]
