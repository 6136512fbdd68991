#!/usr/bin/env bash
# Times the refreshes that Claude Code's prompt history adds to: a refresh
# with nothing changed, and one after a prompt was appended to
# ~/.claude/history.jsonl (which is read whole, and whose prompts are checked
# against the transcripts beside it). Run on a generated home
# (bench/gen_store.py), with the binary to measure and, for a side-by-side
# figure, an older one:
#
#   bench/prompt_history_bench.sh --home DIR --work DIR [--bin PATH] [--vs OLD_BIN] [--runs N]
#
# Each binary gets a hard-linked copy of the home (the history copied, since
# it is appended to) and an index of its own, filled by one refresh first.
# farm-bench times whole commands: wall and CPU (user + system), medians.
set -euo pipefail
home=""
work=""
bin="$(cd "$(dirname "$0")/.." && pwd)/build/wendlow"
old=""
runs=5
while [ $# -gt 0 ]; do
  case "$1" in
    --home) home="$2"; shift 2 ;;
    --work) work="$2"; shift 2 ;;
    --bin) bin="$2"; shift 2 ;;
    --vs) old="$2"; shift 2 ;;
    --runs) runs="$2"; shift 2 ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
done
[ -n "$home" ] && [ -n "$work" ] || { echo "usage: $0 --home DIR --work DIR [--bin PATH] [--vs OLD_BIN]" >&2; exit 2; }

prepare() {  # name binary
  local dir="$work/$1"
  rm -rf "$dir"
  mkdir -p "$dir/env"
  cp -al "$home" "$dir/home"
  rm "$dir/home/.claude/history.jsonl"
  cp "$home/.claude/history.jsonl" "$dir/home/.claude/history.jsonl"
  # One script per case, so that farm-bench runs a plain command.
  cat > "$dir/unchanged.sh" <<SCRIPT
HOME="$dir/env" XDG_DATA_HOME="$dir/env" XDG_CONFIG_HOME="$dir/env" \
  "$2" --db "$dir/index.sqlite" refresh --home "$dir/home" > /dev/null
SCRIPT
  cat > "$dir/history.sh" <<SCRIPT
printf '%s\n' '{"display": "one more prompt", "timestamp": 1760000000000, "project": "/w", "sessionId": "bench-added"}' \
  >> "$dir/home/.claude/history.jsonl"
. "$dir/unchanged.sh"
SCRIPT
  sh "$dir/unchanged.sh"
}

prepare new "$bin"
[ -n "$old" ] && prepare old "$old"
for case in unchanged history; do
  echo "== $case"
  if [ -n "$old" ]; then
    farm-bench -n "$runs" --timeout 600 --vs "sh $work/old/$case.sh" -- sh "$work/new/$case.sh"
  else
    farm-bench -n "$runs" --timeout 600 -- sh "$work/new/$case.sh"
  fi
done
