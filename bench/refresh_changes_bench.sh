#!/usr/bin/env bash
# Measures the refreshes that follow a small change, on a generated home whose
# index is already built (bench/gen_store.py, then one full refresh run from
# the home's parent folder with a relative --home, so that the index records
# relative paths):
#
#   appended   one message appended to a Claude Code file
#   new        a new Codex session of 100 messages
#   rewritten  one Codex file rewritten with other text
#   unchanged  nothing changed
#   search     `search --fresh` after one message appended to a Claude file
#
#   bench/refresh_changes_bench.sh --home DIR --index FILE [--bin PATH] [--vs OLD_BIN]
#                                  [--work DIR] [--runs N] [--cases "appended new ..."]
#
# Each binary gets its own copy of the index and a hard-linked copy of the
# home (a file is copied before it is changed, so the given home is never
# written). hyperfine times every case, making the change before each run
# with --prepare; with --vs the old binary runs the same cases on its own
# copies. Wall time is hyperfine's mean and median; CPU is user + system.
set -euo pipefail
script="$(cd "$(dirname "$0")" && pwd)/$(basename "$0")"
cd "$(dirname "$0")/.."

home=""
index=""
bin=build/wendlow
old=""
work=/work/benchdata/refresh-changes
runs=5
cases="unchanged appended new rewritten search"
change_dir=""
change_kind=""
while [ $# -gt 0 ]; do
  case "$1" in
    --home) home="$2"; shift 2 ;;
    --index) index="$2"; shift 2 ;;
    --bin) bin="$2"; shift 2 ;;
    --vs) old="$2"; shift 2 ;;
    --work) work="$2"; shift 2 ;;
    --runs) runs="$2"; shift 2 ;;
    --cases) cases="$2"; shift 2 ;;
    --change) change_dir="$2"; change_kind="$3"; name="$4"; shift 4 ;;  # used by --prepare
    *) echo "usage: $0 --home DIR --index FILE [--bin PATH] [--vs OLD_BIN] [--work DIR] [--runs N] [--cases LIST]" >&2
       exit 2 ;;
  esac
done
if [ -z "$change_dir" ]; then
[ -n "$home" ] && [ -n "$index" ] || { echo "--home and --index are required" >&2; exit 2; }
home="$(cd "$home" && pwd)"
name="$(basename "$home")"
first=$(sqlite3 "file:$index?mode=ro" "SELECT path FROM indexed_files LIMIT 1")
case "$first" in
  "$name"/*) ;;
  *) echo "the index must record paths relative to the home's parent ($name/...), not $first" >&2; exit 2 ;;
esac
abs() { (cd "$(dirname "$1")" && echo "$(pwd)/$(basename "$1")"); }
bin="$(abs "$bin")"
[ -n "$old" ] && old="$(abs "$old")"
fi

# The program's own locations point into the work folder, never at the
# machine's home.
mkdir -p "$work/env-home" "$work/xdg-data" "$work/xdg-config"
export HOME="$work/env-home" XDG_DATA_HOME="$work/xdg-data" XDG_CONFIG_HOME="$work/xdg-config"
unset APPDATA LOCALAPPDATA

# Makes DIR/NAME (hard links to the home) and DIR/index.sqlite.
prepare_copy() {
  local dir="$1"
  rm -rf "$dir"
  mkdir -p "$dir"
  cp -al "$home" "$dir/$name"
  cp "$index" "$dir/index.sqlite"
}

# The change of one case, made inside a copy; prints nothing.
change() {
  local dir="$1" kind="$2"
  python3 - "$dir/$name" "$kind" <<'PY'
import json, os, sys, glob, uuid
home, kind = sys.argv[1], sys.argv[2]

def own(path):
    # Replaces a hard link by a private copy before it is written.
    if os.path.exists(path) and os.stat(path).st_nlink > 1:
        with open(path, "rb") as f:
            data = f.read()
        tmp = path + ".tmp"
        with open(tmp, "wb") as f:
            f.write(data)
        os.replace(tmp, path)

if kind in ("appended", "search"):
    path = sorted(glob.glob(home + "/.claude/projects/**/*.jsonl", recursive=True))[0]
    own(path)
    with open(path) as f:
        last = [l for l in f if l.strip()][-1]
    row = json.loads(last)
    row["uuid"] = str(uuid.uuid4())
    row["type"] = "user"
    row["message"] = {"role": "user", "content": "one more message " + row["uuid"]}
    with open(path, "a") as f:
        f.write(json.dumps(row) + "\n")
elif kind == "new":
    sid = str(uuid.uuid4())
    folder = home + "/.codex/sessions/2099/01/01"
    os.makedirs(folder, exist_ok=True)
    lines = [json.dumps({"timestamp": "2099-01-01T00:00:00Z", "type": "session_meta",
                         "payload": {"id": sid, "cwd": "/work/bench"}})]
    for n in range(100):
        lines.append(json.dumps({"timestamp": "2099-01-01T00:00:%02dZ" % (n % 60), "type": "response_item",
                                 "payload": {"type": "message", "role": "user" if n % 2 == 0 else "assistant",
                                             "content": [{"type": "input_text",
                                                          "text": "bench message %d about parser retries %s" % (n, sid)}]}}))
    with open(folder + "/rollout-" + sid + ".jsonl", "w") as f:
        f.write("\n".join(lines) + "\n")
elif kind == "rewritten":
    path = sorted(glob.glob(home + "/.codex/sessions/**/*.jsonl", recursive=True))[0]
    own(path)
    with open(path) as f:
        rows = [json.loads(l) for l in f if l.strip()]
    tag = str(uuid.uuid4())[:8]
    for row in rows:
        payload = row.get("payload", {})
        for part in payload.get("content", []) if isinstance(payload.get("content"), list) else []:
            if isinstance(part, dict) and "text" in part:
                part["text"] = "rewritten " + tag + " " + part["text"][:200]
    with open(path, "w") as f:
        f.write("".join(json.dumps(r) + "\n" for r in rows))
PY
}

run_cases() {
  local label="$1" exe="$2" dir="$3"
  prepare_copy "$dir"
  for kind in $cases; do
    local command=("$exe" --db index.sqlite refresh --home "$name")
    [ "$kind" = search ] && command=("$exe" --db index.sqlite search --fresh --home "$name" "parser retry")
    local prep="true"
    [ "$kind" != unchanged ] && prep="$script --change $dir $kind $name"
    (cd "$dir" && hyperfine -N --runs "$runs" --warmup 1 --prepare "$prep" \
      --export-json "$work/$label-$kind.json" --style none "${command[*]}" > /dev/null 2>&1) || true
    python3 - "$work/$label-$kind.json" "$label" "$kind" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))["results"][0]
print("%-4s %-10s wall mean %6.3f s median %6.3f s  cpu mean %6.3f s  (%d runs)" % (
    sys.argv[2], sys.argv[3], r["mean"], r["median"], r["user"] + r["system"], len(r["times"])))
PY
  done
}

if [ -n "$change_dir" ]; then change "$change_dir" "$change_kind"; exit 0; fi

echo "home: $home ($(find "$home" -type f | wc -l) files), index: $index"
run_cases new "$bin" "$work/new"
[ -n "$old" ] && run_cases old "$old" "$work/old"
echo "(copies left in $work; remove them when done)"
