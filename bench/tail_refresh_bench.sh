#!/usr/bin/env bash
# Times whole refresh processes after one small change to an append-only
# transcript, as a user with a long history meets them: wall time, CPU
# (user + sys) and peak memory from /usr/bin/time, one line per run.
#
#   bench/tail_refresh_bench.sh --bin PATH --db FILE --home DIR --case CASE [--runs N] [--file PATH]
#
# CASE:
#   claude     one user message appended to a Claude Code transcript (--file,
#              by default the largest under DIR/.claude/projects)
#   amp        one prompt appended to Amp's history.jsonl under DIR
#   cursor-edit  one message of Cursor's state.vscdb under DIR rewritten in
#              place (the same key and row, new text)
#   cursor-add   one message added to a conversation of that store
#   opencode-edit  one part of OpenCode's opencode.db rewritten in place
#   opencode-add   one part added to a message of that store, timed among
#              the others, so that every part after it moves
#   opencode-append  one part added after every other, as a live session
#              adds them
#   unchanged  nothing changed
#
# The index (--db) and the home are written: give copies. A changed file that
# is a symbolic link (a home made with `cp -as`) is first replaced by a copy
# of what it points to, so the linked original is never written. Run the
# same case with the old and the new binary one after the other, each on its
# own copy of the index, in the same window.
set -euo pipefail

bin="" db="" home="" case_name="" runs=5 file=""
while [ $# -gt 0 ]; do
  case "$1" in
    --bin) bin="$2"; shift 2 ;;
    --db) db="$2"; shift 2 ;;
    --home) home="$2"; shift 2 ;;
    --case) case_name="$2"; shift 2 ;;
    --runs) runs="$2"; shift 2 ;;
    --file) file="$2"; shift 2 ;;
    *) echo "usage: $0 --bin PATH --db FILE --home DIR --case CASE [--runs N] [--file PATH]" >&2
       exit 2 ;;
  esac
done
[ -n "$bin" ] && [ -n "$db" ] && [ -n "$home" ] && [ -n "$case_name" ] || { echo "missing arguments" >&2; exit 2; }

# Never the machine's own home or configuration.
sandbox="$(mktemp -d)"
trap 'rm -rf "$sandbox"' EXIT
export HOME="$sandbox" XDG_DATA_HOME="$sandbox/data" XDG_CONFIG_HOME="$sandbox/config"

case "$case_name" in
  claude) [ -n "$file" ] || file="$(find "$home/.claude/projects" -name '*.jsonl' -printf '%s %p\n' | sort -n | tail -1 | cut -d' ' -f2-)" ;;
  amp) file="$(find "$home" -path '*amp/history.jsonl' | head -1)" ;;
  cursor-*) file="$(find "$home" -path '*globalStorage/state.vscdb' | head -1)" ;;
  opencode-*) file="$(find "$home" -path '*opencode/opencode.db' | head -1)" ;;
  unchanged) ;;
  *) echo "unknown case $case_name" >&2; exit 2 ;;
esac

append() {
  python3 - "$1" "$2" <<'PY'
import json, os, random, shutil, sys, uuid
kind, path = sys.argv[1], sys.argv[2]
if os.path.islink(path):
    target = os.path.realpath(path)
    os.unlink(path)
    shutil.copyfile(target, path)
words = "error parser cache retry deploy socket index query search token merge branch".split()
text = " ".join(random.choice(words) for _ in range(24))
if kind == "claude":
    row = {"type": "user", "sessionId": "bench-session", "cwd": "/home/dev/bench", "uuid": str(uuid.uuid4()),
           "timestamp": "2026-12-16T00:00:00Z", "message": {"role": "user", "content": text}}
else:
    row = {"text": text, "cwd": "/home/dev/bench", "timestamp": 1765843200000}
if kind.startswith("cursor-") or kind.startswith("opencode-"):
    import sqlite3
    db = sqlite3.connect(path)
    if kind == "cursor-edit":
        key = db.execute("select key from cursorDiskKV where key like 'bubbleId:%' "
                         "order by random() limit 1").fetchone()[0]
        value = json.loads(db.execute("select value from cursorDiskKV where key = ?", (key,)).fetchone()[0])
        value["text"] = text
        db.execute("update cursorDiskKV set value = ? where key = ?", (json.dumps(value), key))
    elif kind == "cursor-add":
        composer = db.execute("select substr(key, 14) from cursorDiskKV where key like 'composerData:%' "
                              "order by random() limit 1").fetchone()[0]
        value = {"_v": 2, "type": 1, "bubbleId": str(uuid.uuid4()), "text": text,
                 "createdAt": "2026-12-16T00:00:00.000Z"}
        db.execute("insert into cursorDiskKV (key, value) values (?, ?)",
                   ("bubbleId:%s:%s" % (composer, value["bubbleId"]), json.dumps(value)))
    elif kind == "opencode-edit":
        part = db.execute("select id from part where data like '{\"type\":\"text\"%' "
                          "order by random() limit 1").fetchone()[0]
        db.execute("update part set data = ? where id = ?", (json.dumps({"type": "text", "text": text}), part))
    elif kind == "opencode-append":
        message, session = db.execute("select id, session_id from message order by time_created desc "
                                      "limit 1").fetchone()
        created = db.execute("select max(time_created) from part").fetchone()[0]
        db.execute("insert into part (id, message_id, session_id, time_created, time_updated, data) "
                   "values (?, ?, ?, ?, ?, ?)", ("prt_" + uuid.uuid4().hex[:16], message, session, created + 1,
                                                 created + 1, json.dumps({"type": "text", "text": text})))
    else:
        message, session, created = db.execute("select id, session_id, time_created from message "
                                               "order by random() limit 1").fetchone()
        db.execute("insert into part (id, message_id, session_id, time_created, time_updated, data) "
                   "values (?, ?, ?, ?, ?, ?)", ("prt_" + uuid.uuid4().hex[:16], message, session, created + 1,
                                                 created + 1, json.dumps({"type": "text", "text": text})))
    db.commit()
    db.close()
    sys.exit(0)
with open(path, "a") as out:
    out.write(json.dumps(row) + "\n")
PY
}

for run in $(seq 1 "$runs"); do
  [ "$case_name" = unchanged ] || append "$case_name" "$file"
  /usr/bin/time -f "%e %U %S %M" -o "$sandbox/time" "$bin" --db "$db" refresh --home "$home" >"$sandbox/out" 2>&1
  read -r wall user sys peak <"$sandbox/time"
  cpu=$(python3 -c "print(round($user + $sys, 2))")
  echo "$case_name run $run: wall ${wall} s, cpu ${cpu} s, peak $((peak / 1024)) MB; $(head -1 "$sandbox/out")"
done
