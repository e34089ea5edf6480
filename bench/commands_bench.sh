#!/usr/bin/env bash
# The command-line commands at a large collection against their peers, wall clock:
#   export              against the sqlite3 tool's `.mode csv` export of VIDEO (MB/s)
#   export --catalogue  in MB/s
#   import of an export against tapedex-gen making the same collection
#   backup              against `cp` of the data files
#
#   bench/commands_bench.sh [VIDEOS] [WORKDIR]     (defaults: 1000000, a new mkdtemp dir)
#
# Run it from the source tree after `cmake --build build --target tapedex tapedex-gen`.
# WORKDIR keeps the generated collection between runs (its making is timed only when it
# is made); everything else in it is made afresh and removed.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bin=$here/build
videos=${1:-1000000}
work=${2:-$(mktemp -d /tmp/tapedex-cmdbench.XXXXXX)}
mkdir -p "$work"
big=$work/collection

seconds() {  # seconds COMMAND...: runs it, prints its wall time in seconds
  local t0 t1
  t0=$(date +%s.%N)
  "$@" >/dev/null 2>&1
  t1=$(date +%s.%N)
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f\n", b - a }'
}
mb() { du -cb "$@" | tail -1 | cut -f1; }
rate() { awk -v n="$1" -v s="$2" 'BEGIN { printf "%.1f", n / 1000000 / s }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

if [ ! -f "$big/VIDEO.DAT" ]; then
  rm -rf "$big"
  gen=$(seconds "$bin/tools/tapedex-gen" "$big" --videos "$videos" --seed 1)
  echo "$gen" > "$work/gen.seconds"
fi
gen=$(cat "$work/gen.seconds")
sync

rm -rf "$work/csv" "$work/peer.csv" "$work/catalogue.csv" "$work/copy" "$work/backup" \
       "$work/imported"
exp=$(seconds "$bin/app/tapedex" export --dir "$big" --to "$work/csv")
exp_bytes=$(mb "$work"/csv/*.csv)
peer=$(seconds sqlite3 "$big/VIDEO.DAT" ".headers on" ".mode csv" \
       ".output $work/peer.csv" "SELECT * FROM VIDEO")
peer_bytes=$(mb "$work/peer.csv")
cat_s=$(seconds "$bin/app/tapedex" export --dir "$big" --catalogue "$work/catalogue.csv")
cat_bytes=$(mb "$work/catalogue.csv")
imp=$(seconds "$bin/app/tapedex" import --dir "$work/imported" "$work/csv")
bak=$(seconds "$bin/app/tapedex" backup --dir "$big" "$work/backup")
mkdir -p "$work/copy"
cpy=$(seconds cp "$big"/*.DAT "$work/copy/")

printf '| measure | tapedex | peer | figure |\n|---|---|---|---|\n'
printf '| export (all files) | %.1f s, %s MB/s | sqlite3 .mode csv of VIDEO: %.1f s, %s MB/s | %s x the peer'"'"'s rate |\n' \
  "$exp" "$(rate "$exp_bytes" "$exp")" "$peer" "$(rate "$peer_bytes" "$peer")" \
  "$(ratio "$(rate "$exp_bytes" "$exp")" "$(rate "$peer_bytes" "$peer")")"
printf '| export --catalogue | %.1f s, %s MB/s | — | %s MB/s |\n' "$cat_s" \
  "$(rate "$cat_bytes" "$cat_s")" "$(rate "$cat_bytes" "$cat_s")"
printf '| import of the export | %.1f s | tapedex-gen: %.1f s | %s x gen |\n' "$imp" "$gen" \
  "$(ratio "$imp" "$gen")"
printf '| backup | %.1f s | cp of the files: %.1f s | %s x cp |\n' "$bak" "$cpy" \
  "$(ratio "$bak" "$cpy")"
rm -rf "$work/csv" "$work/peer.csv" "$work/catalogue.csv" "$work/copy" "$work/backup" \
       "$work/imported"
