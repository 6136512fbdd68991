#!/usr/bin/env bash
# What Cursor's agent transcripts and Copilot Chat's sessions in VS Code cost
# a refresh that finds nothing changed, where those folders are full of
# what is no session: a VS Code user folder of many workspaces (each with its
# state.vscdb and workspace.json, one in ten with chats) and a ~/.cursor of
# many projects (each with mcps/, terminals/ and agent-tools/ files, and a
# few transcripts). Beside `find` looking at the time of every file of those
# folders, the least a walk of them could do.
#
#   bench/editor_agent_folders_bench.sh [--bin PATH] [--work DIR] [--runs N]
#                                       [--workspaces N] [--projects N]
#
# Times come from farm-bench (wall and CPU, medians of paired runs). The
# index and the home live in --work (default /tmp/wendlow-editor-agents-bench)
# and are removed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."

bin=build/wendlow
work=/tmp/wendlow-editor-agents-bench
runs=15
workspaces=400
projects=200
while [ $# -gt 0 ]; do
  case "$1" in
    --bin) bin="$2"; shift 2 ;;
    --work) work="$2"; shift 2 ;;
    --runs) runs="$2"; shift 2 ;;
    --workspaces) workspaces="$2"; shift 2 ;;
    --projects) projects="$2"; shift 2 ;;
    *) echo "usage: $0 [--bin PATH] [--work DIR] [--runs N] [--workspaces N] [--projects N]" >&2; exit 2 ;;
  esac
done
bin="$(cd "$(dirname "$bin")" && pwd)/$(basename "$bin")"
rm -rf "$work"
mkdir -p "$work/home" "$work/data" "$work/config"
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config"

user="$work/home/.config/Code/User"
for i in $(seq 1 "$workspaces"); do
  ws="$user/workspaceStorage/ws$i"
  mkdir -p "$ws"
  printf '{"folder": "file:///home/u/project%d"}' "$i" > "$ws/workspace.json"
  head -c 4096 /dev/zero > "$ws/state.vscdb"
  if [ $((i % 10)) -eq 0 ]; then
    mkdir -p "$ws/chatSessions"
    printf '{"version":3,"sessionId":"s%d","requests":[{"requestId":"r","timestamp":1700000000000,"message":{"text":"prompt %d"},"response":[{"value":"answer %d"}]}]}' \
      "$i" "$i" "$i" > "$ws/chatSessions/s$i.json"
  fi
done
cursor="$work/home/.cursor/projects"
for i in $(seq 1 "$projects"); do
  p="$cursor/home-u-project$i"
  mkdir -p "$p/mcps/server" "$p/terminals" "$p/agent-tools" "$p/agent-transcripts"
  for f in 1 2 3; do echo x > "$p/terminals/$f.txt"; echo x > "$p/agent-tools/$f.txt"; done
  echo '{}' > "$p/mcps/server/tools.json"
  if [ $((i % 4)) -eq 0 ]; then
    printf 'user:\n<user_query>\nquestion %d\n</user_query>\n\nassistant:\nanswer\n' "$i" \
      > "$p/agent-transcripts/c$i.txt"
  fi
done

mkdir -p "$user/globalStorage"
refresh="$bin --db $work/index.sqlite refresh --home $work/home --source cursor-agent --source vscode-copilot"
$refresh
echo "== unchanged refresh of the two sources (A) beside find over their folders (B)"
farm-bench -n "$runs" --timeout 600 \
  --vs "find $user/workspaceStorage $user/globalStorage $work/home/.cursor -type f -printf '%s %T@\\n'" -- $refresh
