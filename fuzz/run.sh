#!/usr/bin/env bash
# Fuzzes one target on one core for a given time, starting from its seed
# corpus, then merges what it found into a minimal corpus:
#   fuzz/run.sh TARGET SECONDS [WORKDIR]
# Needs the clang build:  CC=clang CXX=clang++ cmake -S . -B build-fuzz -DWENDLOW_FUZZ=ON -DWENDLOW_BENCH=OFF
#                         cmake --build build-fuzz --target fuzz_TARGET
# The merged corpus is left in WORKDIR/merged; copy the inputs worth keeping
# (small ones, a few dozen) into fuzz/corpus/TARGET.
set -euo pipefail
cd "$(dirname "$0")/.."
target="$1"
seconds="$2"
work="${3:-/tmp/wendlow-fuzz-$target}"
binary="build-fuzz/fuzz/fuzz_$target"
mkdir -p "$work/corpus" "$work/merged" "$work/artifacts"
cp -n "fuzz/corpus/$target/"* "$work/corpus/" 2>/dev/null || true
# One process, no forks: the machine is shared. Inputs are kept small so that
# a run explores structure rather than size.
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  "$binary" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len="${FUZZ_MAX_LEN:-4096}" \
  -print_final_stats=1 -artifact_prefix="$work/artifacts/" "$work/corpus" 2>&1 | tail -n 40 > "$work/log.txt"
"$binary" -merge=1 "$work/merged" "$work/corpus" > /dev/null 2>&1
tail -n 25 "$work/log.txt"
