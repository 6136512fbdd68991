#!/usr/bin/env bash
# Search latency after many small refreshes, against the same index rebuilt.
#
# On a copy of an index built from a generated home (see
# bench/refresh_changes_bench.sh for the relative --home it needs), appends
# one message to a random Claude Code or Codex file and refreshes, RUNS
# times; then times the queries of bench/search_queries.json on that index and
# on a copy whose full-text index was rebuilt, and counts the FTS5 segments
# of both, and on a third copy that is only vacuumed. Search latency comes from
# BUILD/bench/search_latency.
#
#   bench/fts_churn_bench.sh --home DIR --index FILE [--build DIR] [--work DIR] [--runs N] [--rounds N]
set -euo pipefail
cd "$(dirname "$0")/.."
repo="$(pwd)"

home=""
index=""
build=build
rounds=3
work=/work/benchdata/fts-churn
runs=1000
while [ $# -gt 0 ]; do
  case "$1" in
    --home) home="$2"; shift 2 ;;
    --index) index="$2"; shift 2 ;;
    --build) build="$2"; shift 2 ;;
    --rounds) rounds="$2"; shift 2 ;;
    --work) work="$2"; shift 2 ;;
    --runs) runs="$2"; shift 2 ;;
    *) echo "usage: $0 --home DIR --index FILE [--build DIR] [--work DIR] [--runs N] [--rounds N]" >&2; exit 2 ;;
  esac
done
[ -n "$home" ] && [ -n "$index" ] || { echo "--home and --index are required" >&2; exit 2; }
home="$(cd "$home" && pwd)"
name="$(basename "$home")"
bin="$repo/$build/wendlow"

rm -rf "$work"
mkdir -p "$work/env-home" "$work/xdg-data" "$work/xdg-config"
export HOME="$work/env-home" XDG_DATA_HOME="$work/xdg-data" XDG_CONFIG_HOME="$work/xdg-config"
unset APPDATA LOCALAPPDATA
cp -al "$home" "$work/$name"
cp "$index" "$work/index.sqlite"
cd "$work"

segments() {
  sqlite3 "file:$1?mode=ro" "SELECT count(DISTINCT segid) FROM messages_fts_idx"
}

mapfile -t files < <(find "$name/.claude/projects" "$name/.codex/sessions" -name '*.jsonl' | sort)
echo "churn: $runs refreshes, each after one message appended to one of ${#files[@]} files"
echo "segments before: $(segments index.sqlite)"
total_start=$(date +%s.%N)
slowest=0
for ((i = 1; i <= runs; i++)); do
  f="${files[RANDOM % ${#files[@]}]}"
  # A hard link to the given home is replaced by a private copy first.
  if [ "$(stat -c %h "$f")" -gt 1 ]; then cp -p "$f" "$f.tmp" && mv "$f.tmp" "$f"; fi
  case "$f" in
    */.claude/*)
      sid=$(head -c 4000 "$f" | grep -o '"sessionId": *"[^"]*"' | head -n1 | sed 's/.*"\([^"]*\)"$/\1/')
      printf '{"sessionId": "%s", "type": "user", "uuid": "churn-%d", "timestamp": "2099-01-01T00:00:00Z", "message": {"role": "user", "content": "churn message %d about parser retries"}}\n' \
        "$sid" "$i" "$i" >> "$f" ;;
    *)
      printf '{"timestamp": "2099-01-01T00:00:00Z", "type": "response_item", "payload": {"type": "message", "role": "user", "content": [{"type": "input_text", "text": "churn message %d about parser retries"}]}}\n' \
        "$i" >> "$f" ;;
  esac
  s=$(date +%s.%N)
  "$bin" --db index.sqlite refresh --home "$name" > /dev/null
  t=$(echo "$(date +%s.%N) - $s" | bc)
  slowest=$(echo "if ($t > $slowest) $t else $slowest" | bc)
done
echo "refreshes: $(echo "($(date +%s.%N) - $total_start) / $runs" | bc -l | cut -c1-6) s each on average, slowest ${slowest} s"
echo "segments after churn: $(segments index.sqlite)"

# A copy with its pages in order but the index as the churn left it, to tell
# page locality from the shape of the full-text index.
sqlite3 index.sqlite "VACUUM INTO 'vacuumed.sqlite'"
sqlite3 index.sqlite "VACUUM INTO 'rebuilt.sqlite'"
sqlite3 rebuilt.sqlite "INSERT INTO messages_fts(messages_fts) VALUES('rebuild')"
echo "segments rebuilt: $(segments rebuilt.sqlite)"

for db in index.sqlite vacuumed.sqlite rebuilt.sqlite; do
  echo "== $db"
  "$repo/$build/bench/search_latency" --db "$db" --queries "$repo/bench/search_queries.json" --rounds "$rounds"
done
