#!/usr/bin/env bash
# A first fill followed by many small runs, as a day of use goes: one
# generated home filled into a new index, then RUNS refreshes that each find
# one line appended to one of its Claude transcripts (a copy of its last
# line; a different transcript each time, and the home's largest session in
# the last run). Prints the CPU (user + sys) and wall seconds of the fill and
# of all the small runs together.
#   bench/fill_then_appends.sh BIN [--messages N] [--runs N] [--work DIR]
# Run it for two binaries in turn (or under farm-bench) to compare them.
set -euo pipefail
bin="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
shift
messages=60000
runs=30
work=/tmp/wendlow-fill-then-appends
while [ $# -gt 0 ]; do
  case "$1" in
    --messages) messages="$2"; shift 2 ;;
    --runs) runs="$2"; shift 2 ;;
    --work) work="$2"; shift 2 ;;
    *) echo "usage: $0 BIN [--messages N] [--runs N] [--work DIR]" >&2; exit 2 ;;
  esac
done
here="$(cd "$(dirname "$0")" && pwd)"
rm -rf "$work"
mkdir -p "$work/data" "$work/config"
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config"
python3 "$here/gen_store.py" --home "$work/home" --messages "$messages" > /dev/null
db="$work/index.sqlite"

timed() {  # prints "cpu wall" of the command
  /usr/bin/time -f "%U %S %e" -o "$work/time" "$@" > /dev/null
  awk '{printf "%.3f %.3f\n", $1 + $2, $3}' "$work/time"
}

read -r fill_cpu fill_wall < <(timed "$bin" --db "$db" refresh --home "$work/home")
mapfile -t sessions < <(find "$work/home/.claude/projects" -name '*.jsonl' -size +8k | sort | head -n "$runs")
largest="$(find "$work/home/.claude/projects" -name '*.jsonl' -printf '%s %p\n' | sort -n | tail -1 | cut -d' ' -f2-)"
small_cpu=0
small_wall=0
for ((i = 0; i < runs; i++)); do
  file="${sessions[$((i % ${#sessions[@]}))]}"
  [ "$i" -eq $((runs - 1)) ] && file="$largest"
  line="$(tail -n 1 "$file")"
  printf "%s\n" "$line" >> "$file"
  read -r cpu wall < <(timed "$bin" --db "$db" refresh --home "$work/home")
  small_cpu="$(awk -v a="$small_cpu" -v b="$cpu" 'BEGIN {printf "%.3f", a + b}')"
  small_wall="$(awk -v a="$small_wall" -v b="$wall" 'BEGIN {printf "%.3f", a + b}')"
done
echo "first fill: ${fill_cpu} s CPU, ${fill_wall} s wall"
echo "${runs} small runs: ${small_cpu} s CPU, ${small_wall} s wall"
