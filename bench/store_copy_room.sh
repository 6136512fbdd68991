#!/usr/bin/env bash
# Measures the room a refresh takes in TMPDIR for the private copy of a live
# WAL store: an OpenCode opencode.db or a Goose sessions.db (--shape) of about
# MB megabytes in its main file and as much again only in its -wal, held open
# by a writer as the running agent would. TMPDIR is sampled every 10 ms during the refresh; the
# peak is printed beside the store's own size (main file + -wal), which is
# the floor: a copy cannot take less. Also prints the refresh's wall time.
#
#   bench/store_copy_room.sh [--mb MB] [--shape opencode|goose] [--bin PATH] [--data DIR]
#
# Everything is made in DIR (default: a new folder under /tmp) and removed.
set -euo pipefail
cd "$(dirname "$0")/.."

mb=100
shape=opencode
bin=build/wendlow
data=""
while [ $# -gt 0 ]; do
  case "$1" in
    --mb) mb="$2"; shift 2 ;;
    --shape) shape="$2"; shift 2 ;;
    --bin) bin="$2"; shift 2 ;;
    --data) data="$2"; shift 2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done
[ -n "$data" ] || data="$(mktemp -d /tmp/copy-room-bench-XXXXXX)"
trap 'kill "${writer:-0}" 2>/dev/null || true; rm -rf "$data"' EXIT
mkdir -p "$data/tmp" "$data/xdg-data" "$data/xdg-config"
case "$shape" in
  opencode) store="$data/home/.local/share/opencode/opencode.db" ;;
  goose) store="$data/home/.local/share/goose/sessions/sessions.db" ;;
  *) echo "unknown shape $shape" >&2; exit 2 ;;
esac
mkdir -p "$(dirname "$store")"

# The writer fills the main file, then as much again into the -wal alone,
# and stays until killed so that the -wal is never checkpointed away.
python3 - "$store" "$mb" "$data/ready" "$shape" <<'PY' &
import sqlite3, sys, time
path, mb, ready, shape = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
db = sqlite3.connect(path, isolation_level=None)
if shape == "opencode":
    db.executescript("""
create table session (id text primary key, directory text, title text, path text);
create table message (id text primary key, session_id text, time_created integer, time_updated integer, data text);
create table part (id text primary key, message_id text, session_id text, time_created integer, time_updated integer, data text);
insert into session values ('ses_1', '/w/p', 'Room', null);
insert into message values ('msg_1', 'ses_1', 1, 1, '{"role": "user"}');
""")
else:
    db.executescript("""
create table sessions (id text primary key, name text not null default '', description text not null default '',
  working_dir text not null);
create table messages (id integer primary key autoincrement, session_id text not null, role text not null,
  content_json text not null, created_timestamp integer not null, metadata_json text);
insert into sessions values ('s1', 'Room', '', '/w/p');
""")
rows = mb * 1024 // 4  # messages of about 4 KiB
def fill(first):
    db.execute("begin")
    for i in range(first, first + rows):
        text = ("word%d " % i * 400)[:4000]
        if shape == "opencode":
            db.execute("insert into part values (?, 'msg_1', 'ses_1', ?, ?, ?)",
                       ("p%d" % i, i, i, '{"type": "text", "text": "%s"}' % text))
        else:
            db.execute("insert into messages (session_id, role, content_json, created_timestamp) values "
                       "('s1', 'user', ?, ?)", ('[{"type": "text", "text": "%s"}]' % text, 1700000000 + i))
    db.execute("commit")
fill(0)
db.execute("pragma journal_mode=wal")
db.execute("pragma wal_autocheckpoint=0")
fill(rows)
open(ready, "w").close()
time.sleep(100000)
PY
writer=$!
while [ ! -e "$data/ready" ]; do sleep 0.1; done

store_bytes=$(( $(stat -c %s "$store") + $(stat -c %s "$store-wal") ))
peak=0
start=$(date +%s.%N)
HOME="$data/home" XDG_DATA_HOME="$data/xdg-data" XDG_CONFIG_HOME="$data/xdg-config" TMPDIR="$data/tmp" \
  "$bin" --db "$data/index.sqlite" refresh --home "$data/home" --source "$shape" > "$data/out" 2>&1 &
refresh=$!
while kill -0 "$refresh" 2>/dev/null; do
  used=$(du -sb "$data/tmp" | cut -f1)
  [ "$used" -gt "$peak" ] && peak=$used
  sleep 0.01
done
wait "$refresh"
end=$(date +%s.%N)
left=$(find "$data/tmp" -mindepth 1 | wc -l)
beside=$(ls "$(dirname "$store")" | tr '\n' ' ')
echo "store (main file + -wal): $((store_bytes / 1048576)) MB"
echo "peak TMPDIR during the refresh: $((peak / 1048576)) MB ($(python3 -c "print(round($peak / $store_bytes, 2))") x the store)"
echo "entries left in TMPDIR: $left"
echo "files beside the store afterwards: $beside"
echo "refresh wall time: $(python3 -c "print(round($end - $start, 2))") s"
head -2 "$data/out"
