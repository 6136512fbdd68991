#!/usr/bin/env bash
# Wall time of a refresh whose OpenCode store another process holds locked
# past the busy wait: the store is listed and then read, and the lock should
# be waited out once (about 5 s), not once per step. One run per binary, side
# by side; the lock is held by a Python sqlite3 connection in an exclusive
# transaction for the whole run.
#   bench/locked_store_refresh.sh [path/to/wendlow] [path/to/older/wendlow]
set -euo pipefail
cd "$(dirname "$0")/.."
bins=("$(realpath "${1:-build/wendlow}")")
[ $# -ge 2 ] && bins+=("$(realpath "$2")")
tmp="$(mktemp -d)"
holder=""
trap '[ -n "$holder" ] && kill "$holder" 2>/dev/null; rm -rf "$tmp"' EXIT
export HOME="$tmp/home" XDG_DATA_HOME="$tmp/data" XDG_CONFIG_HOME="$tmp/config" TMPDIR="$tmp"
unset APPDATA LOCALAPPDATA
store="$HOME/.local/share/opencode/opencode.db"
mkdir -p "$(dirname "$store")"
python3 - "$store" <<'PY'
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
db.executescript("""
create table session (id text primary key, directory text, title text);
create table message (id text primary key, session_id text, time_created integer, data text);
create table part (id text primary key, message_id text, session_id text, time_created integer, data text);
insert into session values ('ses_1', '/w/p', 'locked');
insert into message values ('msg_1', 'ses_1', 1700000000000, '{"role": "user"}');
insert into part values ('prt_1', 'msg_1', 'ses_1', 1700000000000, '{"type": "text", "text": "hello"}');
""")
db.commit()
PY
python3 -c '
import sqlite3, sys, time
db = sqlite3.connect(sys.argv[1], isolation_level=None)
db.execute("begin exclusive")
print("held", flush=True)
time.sleep(600)' "$store" > "$tmp/held" &
holder=$!
until grep -q held "$tmp/held" 2>/dev/null; do sleep 0.1; done
for bin in "${bins[@]}"; do
  rm -f "$tmp/index.sqlite"
  start=$(date +%s.%N)
  "$bin" --db "$tmp/index.sqlite" refresh --home "$HOME" --source opencode >/dev/null 2>"$tmp/err" || true
  end=$(date +%s.%N)
  printf '%s: %.2f s wall; %s\n' "$bin" "$(echo "$end - $start" | bc)" "$(tr -d '\n' < "$tmp/err")"
done
