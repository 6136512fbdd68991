#!/usr/bin/env bash
# A very large Codex rollout that keeps growing, as a long Codex session
# leaves one: the first refresh of it, then refreshes after one appended
# message each, then `search --fresh` after one more. Whole processes under
# /usr/bin/time: wall, CPU (user + sys) and peak memory, one line per run.
#
#   bench/large_rollout_bench.sh --bin PATH [--mb 1024] [--runs 5] [--dir DIR]
#
# The home and the index are made in DIR (a new temporary folder by
# default; give one with room for the rollout and its index) and removed
# at the end unless DIR was given.
set -euo pipefail

bin="" mb=1024 runs=5 dir=""
while [ $# -gt 0 ]; do
  case "$1" in
    --bin) bin="$2"; shift 2 ;;
    --mb) mb="$2"; shift 2 ;;
    --runs) runs="$2"; shift 2 ;;
    --dir) dir="$2"; shift 2 ;;
    *) echo "usage: $0 --bin PATH [--mb N] [--runs N] [--dir DIR]" >&2; exit 2 ;;
  esac
done
[ -n "$bin" ] || { echo "missing --bin" >&2; exit 2; }
keep=1
if [ -z "$dir" ]; then dir="$(mktemp -d)"; keep=0; fi
sandbox="$(mktemp -d)"
trap 'rm -rf "$sandbox"; [ "$keep" = 1 ] || rm -rf "$dir"' EXIT
# Never the machine's own home or configuration.
export HOME="$sandbox" XDG_DATA_HOME="$sandbox/data" XDG_CONFIG_HOME="$sandbox/config"

home="$dir/home"
db="$dir/index.sqlite"
rollout="$home/.codex/sessions/2026/12/16/rollout-2026-12-16T00-00-00-big.jsonl"
mkdir -p "$(dirname "$rollout")"

python3 - "$rollout" "$mb" <<'PY'
import json, random, sys
path, mb = sys.argv[1], int(sys.argv[2])
random.seed(7)
words = ("error parser cache retry deploy socket index query search token merge branch linker symbol "
         "kernel thread mutex build test failure commit rebase schema column").split()
with open(path, "w") as out:
    out.write(json.dumps({"type": "session_meta", "payload": {"id": "big-rollout", "cwd": "/home/dev/big"}}) + "\n")
    target = mb * 1024 * 1024
    written = 0
    serial = 0
    while written < target:
        serial += 1
        # Tool output dominates a real rollout's bytes.
        text = " ".join(random.choice(words) for _ in range(random.randint(8, 400)))
        role = "user" if serial % 2 else "assistant"
        line = json.dumps({"timestamp": "2026-12-16T00:00:00Z", "type": "response_item",
                           "payload": {"type": "message", "role": role,
                                       "content": [{"type": "input_text" if role == "user" else "output_text",
                                                    "text": text}]}}) + "\n"
        out.write(line)
        written += len(line)
PY

append() {
  python3 - "$rollout" <<'PY'
import json, random, sys
words = "error parser cache retry deploy socket index query search token merge branch".split()
text = " ".join(random.choice(words) for _ in range(24)) + " appendedmarker"
with open(sys.argv[1], "a") as out:
    out.write(json.dumps({"timestamp": "2026-12-16T01:00:00Z", "type": "response_item",
                          "payload": {"type": "message", "role": "user",
                                      "content": [{"type": "input_text", "text": text}]}}) + "\n")
PY
}

timed() {
  local label="$1"; shift
  /usr/bin/time -f "%e %U %S %M" -o "$sandbox/time" "$@" >"$sandbox/out" 2>&1
  read -r wall user sys peak <"$sandbox/time"
  cpu=$(python3 -c "print(round($user + $sys, 2))")
  echo "$label: wall ${wall} s, cpu ${cpu} s, peak $((peak / 1024)) MB; $(head -1 "$sandbox/out")"
}

echo "rollout: $(du -m "$rollout" | cut -f1) MB"
timed "first refresh" "$bin" --db "$db" refresh --home "$home"
for run in $(seq 1 "$runs"); do
  append
  timed "append run $run" "$bin" --db "$db" refresh --home "$home"
done
timed "unchanged" "$bin" --db "$db" refresh --home "$home"
append
# search has no --home: the fresh refresh reads the home it runs under.
timed "search --fresh after one append" env HOME="$home" "$bin" --db "$db" search --fresh appendedmarker
