#!/usr/bin/env bash
# What a refresh of OpenHands conversations costs, an event a file, on a home
# made by bench/gen_openhands_home.py (500 conversations of 60 events unless
# given), beside its floors:
#
#   unchanged  nothing changed; beside `find` looking at every event file's
#              time, what a refresh that took each event file as a file of
#              the index would have to do at the least
#   one-event  one conversation's events folder touched (as a new event
#              does), so that conversation is read whole again; beside the
#              unchanged refresh
#
#   bench/openhands_refresh_bench.sh [--bin PATH] [--work DIR] [--runs N]
#                                    [--conversations N] [--events N]
#
# Times come from farm-bench (wall and CPU, medians of paired runs). The index
# and the home live in --work (default /tmp/wendlow-openhands-bench) and are
# removed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."

bin=build/wendlow
work=/tmp/wendlow-openhands-bench
runs=9
conversations=500
events=60
while [ $# -gt 0 ]; do
  case "$1" in
    --bin) bin="$2"; shift 2 ;;
    --work) work="$2"; shift 2 ;;
    --runs) runs="$2"; shift 2 ;;
    --conversations) conversations="$2"; shift 2 ;;
    --events) events="$2"; shift 2 ;;
    *) echo "usage: $0 [--bin PATH] [--work DIR] [--runs N] [--conversations N] [--events N]" >&2; exit 2 ;;
  esac
done
bin="$(cd "$(dirname "$bin")" && pwd)/$(basename "$bin")"
rm -rf "$work"
mkdir -p "$work/home" "$work/data" "$work/config"
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config"
python3 bench/gen_openhands_home.py --home "$work/home" --conversations "$conversations" --events "$events"
sessions="$work/home/.openhands/sessions"
refresh="$bin --db $work/index.sqlite refresh --home $work/home --source openhands"
$refresh
folders=("$sessions"/*)
one="$(basename "${folders[0]}")"
touch "$work/stamp"

echo "== unchanged refresh (A) beside find stating every event file (B)"
farm-bench -n "$runs" --timeout 600 --vs "find $sessions -name *.json -newer $work/stamp" -- $refresh
echo "== one conversation changed (A) beside the unchanged refresh (B)"
farm-bench -n "$runs" --timeout 600 --vs "$refresh" -- sh -c "touch $sessions/$one/events && exec $refresh"
