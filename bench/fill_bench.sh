#!/usr/bin/env bash
# The first fill (an empty index, a refresh of the whole home), beside an
# older build and beside its floor (bench/fill_floor.sh: the same rows in the
# same table, one FTS5 rebuild), on each home given:
#
#   1. the new build on one thread against the old build (farm-bench pairs:
#      CPU, wall and peak, medians);
#   2. the new build on THREADS reading threads against itself on one;
#   3. the floor, from the new build's index.
#
#   bench/fill_bench.sh --new BUILD_DIR --old BUILD_DIR --work DIR
#                       [--home DIR]... [--many N] [--runs N] [--threads N]
#
# --home may be given more than once (the ~1M home is /work/benchdata/h1m);
# --many N also makes a home of N small sessions with bench/gen_many_files.py
# in DIR (default 20000; 0 for none). Every run points HOME and the XDG
# folders into DIR; the indexes are written there and removed at the end.
# Homes are only read.
set -euo pipefail
cd "$(dirname "$0")/.."
new="" old="" work="" many=20000 runs=5 threads=4
homes=()
while [ $# -gt 0 ]; do
  case "$1" in
    --new) new="$(cd "$2" && pwd)"; shift 2 ;;
    --old) old="$(cd "$2" && pwd)"; shift 2 ;;
    --work) work="$2"; shift 2 ;;
    --home) homes+=("$(cd "$2" && pwd)"); shift 2 ;;
    --many) many="$2"; shift 2 ;;
    --runs) runs="$2"; shift 2 ;;
    --threads) threads="$2"; shift 2 ;;
    *) echo "usage: $0 --new BUILD --old BUILD --work DIR [--home DIR]... [--many N] [--runs N] [--threads N]" >&2
       exit 2 ;;
  esac
done
[ -n "$new" ] && [ -n "$old" ] && [ -n "$work" ] || { echo "--new, --old and --work are required" >&2; exit 2; }
mkdir -p "$work/env/home" "$work/env/data" "$work/env/config"
work="$(cd "$work" && pwd)"
export HOME="$work/env/home" XDG_DATA_HOME="$work/env/data" XDG_CONFIG_HOME="$work/env/config"
unset APPDATA LOCALAPPDATA
if [ "$many" -gt 0 ]; then
  if [ ! -f "$work/many/home/.local/share/amp/history.jsonl" ]; then
    rm -rf "$work/many"
    python3 bench/gen_many_files.py --home "$work/many/home" --files "$many"
  fi
  homes+=("$work/many/home")
fi

# The shell text of one fill into a fresh index on THREADS reading threads.
fill() {  # BUILD DB HOME THREADS
  echo "rm -f $2 $2-*; export WENDLOW_REFRESH_THREADS=$4; exec $1/wendlow --db $2 refresh --home $3 >/dev/null"
}

# farm-bench's medians of A and B and of A/B: CPU, wall and peak.
pair() {  # LABEL SCRIPT_A SCRIPT_B
  farm-bench -n "$runs" --warmup 0 --timeout 3600 --vs "sh -c '$3'" -- sh -c "$2" > "$work/pair.txt" 2>&1 || true
  echo "$1"
  grep -E '^(A|B|A/B) (cpu|wall|peak)' "$work/pair.txt" | sed 's/^/  /'
}

for home in "${homes[@]}"; do
  echo "== first fill of $home: $(find "$home" -type f | wc -l) files; load $(cut -d' ' -f1-3 /proc/loadavg)"
  pair "new, 1 thread (A) against old (B)" "$(fill "$new" "$work/new.db" "$home" 1)" \
    "$(fill "$old" "$work/old.db" "$home" 1)"
  pair "new, $threads threads (A) against new, 1 thread (B)" "$(fill "$new" "$work/new.db" "$home" "$threads")" \
    "$(fill "$new" "$work/one.db" "$home" 1)"
  "$new/wendlow" --db "$work/new.db" stats > /dev/null
  "$(pwd)/bench/fill_floor.sh" "$work/new.db" "$work/floor"
  rm -f "$work"/new.db* "$work"/old.db* "$work"/one.db* "$work/pair.txt"
done
