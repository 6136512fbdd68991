#!/usr/bin/env bash
# Generates the reader corpora when missing, then measures the Claude Code and
# Codex readers, the peak memory of one reader over a 1 GB file, and the
# Copilot, Gemini, Qwen and Kimi readers.
#   bench/run_jsonl_readers_bench.sh [BUILD_DIR] [CORPUS_DIR] [AGENT_CORPUS_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
corpus="${2:-/work/benchdata/readers}"
agents="${3:-/work/benchdata/agents}"
if [ ! -f "$corpus/big/claude-big.jsonl" ]; then
  python3 bench/make_jsonl_corpus.py "$corpus"
fi
if [ ! -d "$agents/kimi" ]; then
  python3 bench/make_agent_corpus.py "$agents"
fi
cmake --build "$build" -j2 --target jsonl_readers_bench
"$build/bench/jsonl_readers_bench" "$corpus"
"$build/bench/jsonl_readers_bench" --single "$corpus/big/claude-big.jsonl" claude
"$build/bench/jsonl_readers_bench" --agents "$agents"
