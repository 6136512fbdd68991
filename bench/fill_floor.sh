#!/usr/bin/env bash
# The floor of a first fill: the rows an index holds, inserted into the same
# table in plain SQLite (sqlite3 .import of their CSV export, same page size
# and schema), then one FTS5 rebuild. Prints "floor: wall S, cpu S, peak MB"
# for the import and rebuild alone (the export is not timed).
#
#   bench/fill_floor.sh INDEX WORK_DIR
#
# INDEX is only read. WORK_DIR gets the CSV and the floor's database, both
# removed at the end.
set -euo pipefail
index="$1"
work="$2"
mkdir -p "$work"
sqlite3 -csv "file:$index?mode=ro" "SELECT id, doc_key, source, thread_id, message_id, path, line, timestamp, \
role, cwd, title, text, metadata_json FROM messages ORDER BY id" > "$work/rows.csv"
{
  echo "PRAGMA page_size=8192;"
  sqlite3 "file:$index?mode=ro" "SELECT sql || ';' FROM sqlite_master WHERE name IN ('messages', 'messages_fts')"
  echo ".import --csv $work/rows.csv messages"
  echo "INSERT INTO messages_fts(messages_fts) VALUES('rebuild');"
} > "$work/floor.sql"
rm -f "$work/floor.sqlite"*
/usr/bin/time -f "%e %U %S %M" -o "$work/floor.time" sqlite3 "$work/floor.sqlite" ".read $work/floor.sql" > /dev/null
read -r wall user sys rss < "$work/floor.time"
printf 'floor: wall %.2f s, cpu %.2f s, peak %d MB\n' "$wall" "$(echo "$user + $sys" | bc)" "$((rss / 1024))"
rm -f "$work/rows.csv" "$work/floor.sqlite"* "$work/floor.sql" "$work/floor.time"
