#!/usr/bin/env python3
"""Runs the same random ASCII queries through two wendlow binaries on one
index and reports every query whose `search --json` output differs (the
index age, which moves with the clock, left out).

    bench/ascii_query_equality.py --old OLD_BIN --new NEW_BIN --db INDEX [--queries 300] [--seed 1]

Queries are words of the generated corpus (bench/gen_store.py), some cut
short, some misspelt, some unknown, joined by ASCII separators and
punctuation, in mixed case. HOME and the XDG folders point into a temporary
folder; the index is only read.
"""

import argparse
import json
import os
import random
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gen_store import WORDS  # noqa: E402


def random_query(rng):
    words = []
    for _ in range(rng.randint(1, 4)):
        w = rng.choice(WORDS)
        kind = rng.random()
        if kind < 0.15 and len(w) > 3:
            i = rng.randrange(1, len(w) - 1)
            w = w[:i] + w[i + 1] + w[i] + w[i + 2:]
        elif kind < 0.25:
            w = w[: max(2, len(w) // 2)]
        elif kind < 0.3:
            w = "zq%dx" % rng.randint(0, 99)
        elif kind < 0.4:
            w = w.upper()
        elif kind < 0.45:
            w = w + "_" + rng.choice(WORDS)
        words.append(w)
    seps = [" ", "  ", "-", ".", ", ", "/", "!", ":", "(", ")", "'"]
    query = words[0]
    for w in words[1:]:
        query += rng.choice(seps) + w
    if rng.random() < 0.1:
        query += " %d" % rng.randint(0, 9)
    return query


def run(binary, db, query, env):
    r = subprocess.run([binary, "--db", db, "search", query, "--json", "--no-bootstrap", "--limit", "10"],
                       capture_output=True, text=True, env=env)
    lines = []
    for line in r.stdout.splitlines():
        doc = json.loads(line)
        doc.pop("index_age_seconds", None)
        lines.append(json.dumps(doc, sort_keys=True))
    return r.returncode, lines


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--old", required=True)
    ap.add_argument("--new", required=True)
    ap.add_argument("--db", required=True)
    ap.add_argument("--queries", type=int, default=300)
    ap.add_argument("--seed", type=int, default=1)
    args = ap.parse_args()
    rng = random.Random(args.seed)
    tmp = tempfile.mkdtemp(prefix="wendlow-eq-")
    env = dict(os.environ, HOME=tmp, XDG_DATA_HOME=tmp + "/d", XDG_CONFIG_HOME=tmp + "/c")
    differ = 0
    results = 0
    for _ in range(args.queries):
        q = random_query(rng)
        old = run(args.old, args.db, q, env)
        new = run(args.new, args.db, q, env)
        results += len(new[1])
        if old != new:
            differ += 1
            print("DIFFERS: %r" % q)
    print("queries=%d results=%d differing=%d" % (args.queries, results, differ))
    return 1 if differ else 0


if __name__ == "__main__":
    sys.exit(main())
