#!/usr/bin/env bash
# hit@1, hit@5 and MRR of both rankings on question-style queries:
#   bench/relevance_eval.sh [BUILD_DIR]
# 1. generated: bench/question_corpus.py (paraphrased and inflected words,
#    long sessions that mislead by length, questions full of small words;
#    and the same questions without the misleading sessions);
# 2. real: questions written at run time from the sessions of the real
#    samples (bench/real_questions.py), when WENDLOW_REAL_SAMPLES is set.
# Everything runs in a temporary folder with its own HOME; nothing is kept.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
wendlow="$PWD/$build/wendlow"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config"
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME"

figures() {  # db eval label
  for rank in staged relevance; do
    # eval exits 1 below its recall floor; the figures are what counts here.
    { "$wendlow" --db "$1" eval "$2" --json --limit 10 --rank "$rank" || true; } |
      python3 bench/ir_figures.py "$3, $rank"
  done
}

python3 bench/question_corpus.py --home "$work/gen" --eval "$work/gen.json" --questions "${QUESTIONS:-120}"
"$wendlow" --db "$work/gen.db" refresh --home "$work/gen" --source claude >/dev/null
figures "$work/gen.db" "$work/gen.json" generated

python3 bench/question_corpus.py --home "$work/plain" --eval "$work/plain.json" --questions "${QUESTIONS:-120}" \
  --no-misleading
"$wendlow" --db "$work/plain.db" refresh --home "$work/plain" --source claude >/dev/null
figures "$work/plain.db" "$work/plain.json" "generated, none misleading"

if [ -n "${WENDLOW_REAL_SAMPLES:-}" ]; then
  python3 bench/real_questions.py --home "$work/real"
  "$wendlow" --db "$work/real.db" refresh --home "$work/real" >/dev/null
  python3 bench/real_questions.py --home "$work/real" --index "$work/real.db" --eval "$work/real.json"
  figures "$work/real.db" "$work/real.json" real
fi
