#!/usr/bin/env bash
# Measures the refresh on a generated multi-agent home (bench/gen_store.py):
#
#   1. the first full refresh: wall time, CPU time, MB/s of transcript input,
#      peak memory; against the floor, a plain SQLite bulk load of the same
#      extracted rows into the same schema (sqlite3 .import) plus one
#      full-text rebuild;
#   2. a second refresh with nothing changed;
#   3. a refresh after one file changed in the large index;
#   4. the full-text rebuild alone at 100k, 500k and 1M messages.
#
#   bench/refresh_bench.sh [--messages N] [--data DIR] [--bin PATH] [--skip-rebuilds] [--reuse-index]
#
# --reuse-index keeps the index of an earlier run and goes straight to step 2.
# Generated data lives in DIR (default /work/benchdata), never in the
# repository. The home is generated once per message count and reused.
set -euo pipefail
cd "$(dirname "$0")/.."

messages=615000
data=/work/benchdata
bin=build/wendlow
rebuilds=1
reuse=0
while [ $# -gt 0 ]; do
  case "$1" in
    --messages) messages="$2"; shift 2 ;;
    --data) data="$2"; shift 2 ;;
    --bin) bin="$2"; shift 2 ;;
    --skip-rebuilds) rebuilds=0; shift ;;
    --reuse-index) reuse=1; shift ;;
    *) echo "usage: $0 [--messages N] [--data DIR] [--bin PATH] [--skip-rebuilds] [--reuse-index]" >&2; exit 2 ;;
  esac
done
bin="$(cd "$(dirname "$bin")" && pwd)/$(basename "$bin")"

home="$data/home"
if [ ! -f "$data/home.messages" ] || [ "$(cat "$data/home.messages")" != "$messages" ]; then
  rm -rf "$home"
  python3 bench/gen_store.py --home "$home" --messages "$messages"
  echo "$messages" > "$data/home.messages"
fi

# The program's own locations point into the bench folder, never at the
# machine's home.
work="$data/work"
[ "$reuse" = 1 ] && [ -f "$work/index.sqlite" ] || { reuse=0; rm -rf "$work"; }
mkdir -p "$work/env-home" "$work/xdg-data" "$work/xdg-config"
export HOME="$work/env-home" XDG_DATA_HOME="$work/xdg-data" XDG_CONFIG_HOME="$work/xdg-config"
unset APPDATA LOCALAPPDATA
db="$work/index.sqlite"

input_bytes=$(du -sb "$home" | cut -f1)
input_files=$(find "$home" -type f | wc -l)
echo "input: $input_files files, $((input_bytes / 1000000)) MB, $messages messages generated"

# Runs a command under /usr/bin/time; prints "label: wall s, cpu s, peak MB".
timed() {
  local label="$1"; shift
  /usr/bin/time -f "%e %U %S %M" -o "$work/time.txt" "$@" > "$work/out.txt" 2> "$work/err.txt"
  read -r wall user sys rss < "$work/time.txt"
  printf '%s: wall %.2f s, cpu %.2f s, peak %d MB\n' "$label" "$wall" "$(echo "$user + $sys" | bc)" \
    "$((rss / 1024))"
  LAST_WALL=$wall
  LAST_CPU=$(echo "$user + $sys" | bc)
}

if [ "$reuse" = 0 ]; then
echo "== first full refresh"
timed "refresh" "$bin" --db "$db" refresh --home "$home"
head -n 20 "$work/out.txt" | sed 's/^/   /'
refresh_wall=$LAST_WALL
refresh_cpu=$LAST_CPU
indexed=$(sqlite3 "$db" "SELECT count(*) FROM messages")
printf '   %s messages, %.1f MB/s of input (wall), %.1f MB/s (cpu)\n' "$indexed" \
  "$(echo "$input_bytes / 1000000 / $refresh_wall" | bc -l)" "$(echo "$input_bytes / 1000000 / $refresh_cpu" | bc -l)"

echo "== floor: sqlite3 .import of the same rows into the same schema, then one rebuild"
sqlite3 -csv "$db" "SELECT id, doc_key, source, thread_id, message_id, path, line, timestamp, role, cwd, title, \
text, metadata_json FROM messages ORDER BY id" > "$work/rows.csv"
{
  echo "PRAGMA page_size=8192;"
  echo "PRAGMA journal_mode=WAL;"
  sqlite3 "$db" "SELECT sql || ';' FROM sqlite_master WHERE name IN ('messages', 'indexed_files', \
'messages_fts', 'source_refresh_state', 'idx_messages_source_path', 'idx_messages_source_thread')"
  echo "INSERT INTO messages_fts(messages_fts, rank) VALUES('hashsize', 33554432);"
  echo ".import --csv $work/rows.csv messages"
  echo "INSERT INTO messages_fts(messages_fts) VALUES('rebuild');"
} > "$work/floor.sql"
rm -f "$work/floor.sqlite"*
timed "floor" sqlite3 "$work/floor.sqlite" ".read $work/floor.sql"
floor_wall=$LAST_WALL
floor_cpu=$LAST_CPU
printf '   refresh / floor: %.2fx wall, %.2fx cpu\n' "$(echo "$refresh_wall / $floor_wall" | bc -l)" \
  "$(echo "$refresh_cpu / $floor_cpu" | bc -l)"
rm -f "$work/rows.csv" "$work/floor.sqlite"*
fi

echo "== second refresh, nothing changed"
files=$(sqlite3 "$db" "SELECT count(*) FROM indexed_files")
timed "unchanged ($files files)" "$bin" --db "$db" refresh --home "$home"

echo "== one changed file"
changed=$(find "$home/.codex/sessions" -name '*.jsonl' | sort | sed -n 1p)
echo '{"timestamp":"2024-07-01T00:00:00Z","type":"response_item","payload":{"type":"message","role":"user","content":[{"type":"input_text","text":"one more message"}]}}' >> "$changed"
timed "one changed file" "$bin" --db "$db" refresh --home "$home"
head -n 3 "$work/out.txt" | sed 's/^/   /'

if [ "$rebuilds" = 1 ]; then
  echo "== full-text rebuild alone"
  for n in 100000 500000 1000000; do
    rm -f "$work/rebuild.sqlite"*
    {
      echo "PRAGMA page_size=8192;"
      echo "PRAGMA journal_mode=WAL;"
      sqlite3 "$db" "SELECT sql || ';' FROM sqlite_master WHERE name IN ('messages', 'messages_fts')"
      echo "INSERT INTO messages_fts(messages_fts, rank) VALUES('hashsize', 33554432);"
      echo "ATTACH '$db' AS src;"
      echo "INSERT INTO messages (doc_key, source, thread_id, message_id, path, line, timestamp, role, cwd, \
title, text, metadata_json) SELECT doc_key, source, thread_id, message_id, path, line, timestamp, role, cwd, \
title, text, metadata_json FROM src.messages LIMIT $n;"
      # Beyond the generated count, the same rows again under new keys.
      echo "INSERT INTO messages (doc_key, source, thread_id, message_id, path, line, timestamp, role, cwd, \
title, text, metadata_json) SELECT doc_key || '#2', source, thread_id, message_id, path, line, timestamp, role, \
cwd, title, text, metadata_json FROM src.messages LIMIT max(0, $n - (SELECT count(*) FROM main.messages));"
    } > "$work/rebuild_setup.sql"
    sqlite3 "$work/rebuild.sqlite" ".read $work/rebuild_setup.sql" > /dev/null
    actual=$(sqlite3 "$work/rebuild.sqlite" "SELECT count(*) FROM messages")
    timed "rebuild at $actual messages" sqlite3 "$work/rebuild.sqlite" \
      "INSERT INTO messages_fts(messages_fts) VALUES('rebuild')"
  done
  rm -f "$work/rebuild.sqlite"*
fi
