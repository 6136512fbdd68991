#!/usr/bin/env python3
"""Reads the output of `wendlow eval --json` and prints hit@1, hit@5 and the
mean reciprocal rank over every positive query (a miss within the limit
counts 0).

    wendlow eval FILE --json --limit 10 | python3 bench/ir_figures.py LABEL
"""

import json
import sys


def main():
    report = json.load(sys.stdin)
    ranks = [q["hit_rank"] for case in report["cases"] for q in case["positives"]]
    n = len(ranks)
    if n == 0:
        print("%s: no queries" % (sys.argv[1] if len(sys.argv) > 1 else ""))
        return
    hit1 = sum(1 for k in ranks if k == 1) / n
    hit5 = sum(1 for k in ranks if k is not None and k <= 5) / n
    mrr = sum(1.0 / k for k in ranks if k is not None) / n
    label = sys.argv[1] if len(sys.argv) > 1 else ""
    print("%-40s queries %4d  hit@1 %5.1f %%  hit@5 %5.1f %%  MRR %.3f" % (label, n, 100 * hit1, 100 * hit5, mrr))


if __name__ == "__main__":
    main()
