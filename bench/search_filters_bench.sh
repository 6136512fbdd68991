#!/usr/bin/env bash
# Search latency under the search's filters: every query of
# bench/search_queries.json with --source for each of the eight sources, then
# with --cwd for each folder given, one search_latency process per filter
# (in-process times, wall and CPU), with its peak memory.
#   bench/search_filters_bench.sh BUILD_DIR INDEX [CWD ...]
# INDEX is only read, never written: pass a copy of an index with its term index.
# Default folders, for a home made by bench/gen_store.py: /home/dev (nearly
# every row), /home/dev/proj-1 (about 1% of them) and a folder of a few dozen.
set -euo pipefail
cd "$(dirname "$0")/.."
build="$1"
db="$2"
shift 2
folders=("$@")
if [ ${#folders[@]} -eq 0 ]; then folders=(/home/dev /home/dev/proj-1 /home/dev/projects/cache-1); fi
# The benchmark never touches the machine's own home.
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
export HOME="$scratch/home" XDG_DATA_HOME="$scratch/data" XDG_CONFIG_HOME="$scratch/config"
mkdir -p "$HOME"
run() {
  /usr/bin/time -f "peak %M KB" -o "$scratch/time" "$build/bench/search_latency" --db "$db" \
    --queries bench/search_queries.json --rounds "${ROUNDS:-1}" "$@" > "$scratch/out"
  # p50, p95 and max of the wall and CPU tables: every query, then those the
  # full-text stages answered (the others went on to the typo scan).
  local wall cpu text
  wall=$(grep -m1 '^all ' "$scratch/out" | awk '{print $3, $4, $5}')
  cpu=$(grep '^all ' "$scratch/out" | tail -1 | awk '{print $3, $4, $5}')
  text=$(grep '^answered by full text' "$scratch/out" | tail -1 | awk '{print $5 " queries:", $6, $7, $8}')
  printf '%-32s wall %-22s cpu %-20s cpu, full text %-30s %s\n' "$*" "$wall" "$cpu" "$text" \
    "$(cat "$scratch/time")"
}
for source in codex claude cursor pi omp amp droid opencode; do run --source "$source"; done
for folder in "${folders[@]}"; do run --cwd "$folder"; done
