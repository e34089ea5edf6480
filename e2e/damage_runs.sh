#!/bin/sh
# Random damage to copies of a generated collection, many more than the tests make: for
# each, a few bytes of a random page of a random data file overwritten. Counts the copies
# that `check` finds damaged, those that `export` still reads without a word (exit 0:
# bytes changed inside a record, with every page and key count sound, which only
# `check`'s whole read finds), and those where export exits 1 but leaves files behind
# (there must be none: the exit status says so).
#   e2e/damage_runs.sh [BUILD_DIR] [DAMAGES] [VIDEOS] [SEED]
set -u
build=${1:-build}
damages=${2:-200}
videos=${3:-2000}
seed=${4:-1}
tapedex="$build/app/tapedex"
work=$(mktemp -d "${TMPDIR:-/tmp}/damage-runs-XXXXXX")
trap 'rm -rf "$work"' EXIT
export TAPEDEX_OWNER=${TAPEDEX_OWNER:-TESTER}
"$build/tools/tapedex-gen" "$work/sound" --videos "$videos" --seed "$seed" >/dev/null || exit 2
files=$(cd "$work/sound" && ls ./*.DAT | sed 's|^\./||')
nfiles=$(echo "$files" | wc -l)
checked=0 missed=0 silent=0
i=0
while [ "$i" -lt "$damages" ]; do
  i=$((i + 1))
  rm -rf "$work/bad" "$work/out"
  cp -r "$work/sound" "$work/bad"
  r=$(( (seed * 7919 + i * 104729) % 1000003 ))
  file=$(echo "$files" | sed -n "$(( r % nfiles + 1 ))p")
  size=$(stat -c %s "$work/bad/$file")
  pages=$(( size / 4096 ))
  [ "$pages" -lt 2 ] && continue
  page=$(( r / nfiles % (pages - 1) + 2 ))
  at=$(( (page - 1) * 4096 + r % 4000 ))
  count=$(( r % 16 + 1 ))
  head -c "$count" /dev/urandom | dd of="$work/bad/$file" bs=1 seek="$at" conv=notrunc 2>/dev/null
  if "$tapedex" check -C "$work/bad" >/dev/null 2>&1; then
    continue  # a byte that changed nothing a check can see (free space, padding)
  fi
  checked=$((checked + 1))
  if "$tapedex" export -C "$work/bad" --to "$work/out" >/dev/null 2>&1; then
    missed=$((missed + 1))
    echo "damage $i: $file page $page byte $at ($count bytes): check finds it, export exits 0"
  elif [ -n "$(ls -A "$work/out" 2>/dev/null)" ]; then
    silent=$((silent + 1))
    echo "damage $i: $file page $page: export exits 1 but leaves files behind"
  fi
done
echo "damages: $damages, found by check: $checked, read by export without a word: $missed," \
     "export leaving files: $silent"
[ "$silent" -eq 0 ]
