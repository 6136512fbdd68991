#!/usr/bin/env bash
# Search latency on a generated index of about 500,000 messages, with `rg -c`
# over the same transcripts for comparison.
#   bench/search_bench.sh [BUILD_DIR] [DATA_DIR]
# The corpus is generated once into DATA_DIR (default /work/benchdata/search,
# outside the repository) and reused; the query file is bench/search_queries.json.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
data="${2:-/work/benchdata/search}"
# The benchmark never touches the machine's own home.
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
export HOME="$scratch/home" XDG_DATA_HOME="$scratch/data" XDG_CONFIG_HOME="$scratch/config"
mkdir -p "$HOME"
if [ ! -f "$data/index.sqlite" ]; then
  "$build/bench/search_corpus_gen" --out "$data" --messages 500000
fi
"$build/bench/search_latency" --db "$data/index.sqlite" --queries bench/search_queries.json \
  --transcripts "$data/transcripts" --rounds "${ROUNDS:-3}"
