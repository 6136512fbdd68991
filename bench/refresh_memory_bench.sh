#!/bin/sh
# Peak memory (maximum resident set size, from /usr/bin/time -v) and wall
# time of whole refreshes of homes that hold one very large record each:
# a 40 MB JSON session document, a 20 MB JSONL line and a 20 MB database
# column, each plain and dense, and a Zed expansion bomb. With a second
# binary, both are run on the same homes side by side.
#
#   bench/refresh_memory_bench.sh build/wendlow [OLD_BINARY]
#   SHAPES="json-doc zed-bomb" bench/refresh_memory_bench.sh build/wendlow
#
# The bound to compare with: 4 x the largest record + 50 MB.
set -eu
new=$1
old=${2:-}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work/user" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config"
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME"

run() {  # binary home label
    rm -f "$work/index.sqlite"*
    /usr/bin/time -v "$1" --db "$work/index.sqlite" refresh --home "$2" >"$work/out" 2>"$work/err" || true
    rss=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/err")
    wall=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$work/err")
    errors=$(grep -c "error:" "$work/err" || true)
    msgs=$("$1" --db "$work/index.sqlite" stats 2>/dev/null | awk '{s += $2} END {print s + 0}')
    printf '%-18s %-4s peak %6d MB  wall %8s  error lines %s  messages %s\n' "$3" "$4" $((rss / 1024)) "$wall" "$errors" "$msgs"
}

for shape in ${SHAPES:-json-doc json-doc-dense copilot-doc-dense cline-doc-dense continue-doc-dense gemini-logs-dense gemini-checkpoint-dense jsonl-line jsonl-line-dense db-column zed-bomb}; do
    home="$work/home-$shape"
    python3 "$here/make_large_records.py" "$home" "$shape"
    largest=$(find "$home" -type f -printf '%s\n' | sort -n | tail -1)
    printf '%-18s largest file %d MB, bound %d MB\n' "$shape" $((largest / 1048576)) $((4 * largest / 1048576 + 50))
    run "$new" "$home" "$shape" new
    [ -n "$old" ] && run "$old" "$home" "$shape" old
done
