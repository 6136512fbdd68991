#!/usr/bin/env bash
# Cost of long queries, whole commands: `search` with one word repeated k
# times and with k different words, wall and CPU (user+sys) seconds, and a
# 1 MB query through wendlow-mcp (refused at once past the limit).
#   bench/long_query_bench.sh BUILD_DIR INDEX [ROUNDS]
# SIZES and DISTINCT_SIZES (word counts; empty for none) choose the rows; the
# defaults run past the limit, where the query is refused.
# INDEX is an existing index, such as one of the home made by
# `bench/gen_store.py --messages 1000000`; it is only read. The queries run
# with --no-bootstrap and a scratch HOME, so nothing else is read or written.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:?build dir}"
index="${2:?index database}"
rounds="${3:-3}"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
export HOME="$scratch/home" XDG_DATA_HOME="$scratch/data" XDG_CONFIG_HOME="$scratch/config"
mkdir -p "$HOME"

# One line: the best of `rounds` runs, wall and user+sys seconds.
measure() {
  local label="$1"
  shift
  local best_wall="" best_cpu=""
  for _ in $(seq "$rounds"); do
    /usr/bin/time -f "%e %U %S" -o "$scratch/time" "$@" >/dev/null 2>"$scratch/err" || true
    # The last line: time puts "Command exited with non-zero status" above it.
    read -r wall user sys < <(tail -n 1 "$scratch/time")
    cpu=$(echo "$user + $sys" | bc)
    if [ -z "$best_wall" ] || [ "$(echo "$wall < $best_wall" | bc)" = 1 ]; then best_wall=$wall; fi
    if [ -z "$best_cpu" ] || [ "$(echo "$cpu < $best_cpu" | bc)" = 1 ]; then best_cpu=$cpu; fi
  done
  printf '%-44s %8s s wall %8s s cpu   %s\n' "$label" "$best_wall" "$best_cpu" "$(head -c 100 "$scratch/err")"
}

words() {  # k words: the same one, or k different ones
  python3 -c "import sys; k=int(sys.argv[1]); print(' '.join([sys.argv[3]]*k if sys.argv[2]=='same' else ['w%d' % i for i in range(k)]))" "$@" "${WORD:-migration}"
}

for k in ${SIZES-1 128 256 512 1024 3000 10000}; do
  measure "search: '${WORD:-migration}' x $k" "$build/wendlow" --db "$index" search --no-bootstrap "$(words $k same)"
done
for k in ${DISTINCT_SIZES-128 256}; do
  measure "search: $k different words" "$build/wendlow" --db "$index" search --no-bootstrap "$(words $k distinct)"
done

# A query of 1 MB can only come through the tool server (one command-line
# argument holds at most 128 KiB).
[ -x "$build/wendlow-mcp" ] || exit 0
python3 - >"$scratch/requests" <<'EOF'
import json, sys
query = "phoenix " * 131072
for i, message in enumerate([
    {"method": "initialize", "params": {"protocolVersion": "2025-06-18", "capabilities": {}, "clientInfo": {"name": "bench", "version": "1"}}},
    {"method": "notifications/initialized"},
    {"method": "tools/call", "params": {"name": "search", "arguments": {"query": query}}},
]):
    if not message["method"].startswith("notifications/"):
        message["id"] = i
    message["jsonrpc"] = "2.0"
    print(json.dumps(message))
EOF
measure "wendlow-mcp search: 1 MB query" sh -c "'$build/wendlow-mcp' --db '$index' <'$scratch/requests'"
