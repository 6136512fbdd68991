#!/usr/bin/env python3
"""Writes an eval file (for `wendlow eval` and `wendlow bench`) that fits an
existing index, by picking sessions from it and building queries from their
own rarest words.

    python3 bench/make_eval_file.py --db INDEX [--out FILE] [--cases 40]

Sessions are taken at even steps through the index ordered by source and
session id, so the same index always gives the same file. For each session:

  queries           its rarest word alone; two rare words of one message;
                    its first user message's rare word with two common words
  negative_queries  the rarest word of another picked session, when that word
                    does not occur in this session

Rarity is the number of messages whose text holds the word (the index's own
full-text table answers it). The file reads the index without changing it.
Typical use with the refresh benchmark's generated home:

    bench/gen_store.py --home /tmp/bench-home --messages 5000
    build/wendlow --db /tmp/bench.sqlite refresh --home /tmp/bench-home
    bench/make_eval_file.py --db /tmp/bench.sqlite --out /tmp/eval.json
    build/wendlow --db /tmp/bench.sqlite eval /tmp/eval.json --timings
    build/wendlow --db /tmp/bench.sqlite bench /tmp/eval.json

bench/sample_eval.json is this script's output (--cases 40) for the home that
gen_store.py makes with --messages 5000 and its default seed.
"""

import argparse
import json
import re
import sqlite3

WORD = re.compile(r"[a-z]{5,}")


def open_read_only(path):
    return sqlite3.connect("file:%s?mode=ro" % path.replace("%", "%25").replace("?", "%3f").replace("#", "%23"),
                           uri=True)


def message_frequency(db, word, cache):
    if word not in cache:
        cache[word] = db.execute("select count(*) from messages_fts where messages_fts match ?",
                                 ('text : "%s"' % word,)).fetchone()[0]
    return cache[word]


def session_words(texts):
    return [WORD.findall(text.lower()) for text in texts]


def build_case(db, source, thread_id, cache):
    rows = db.execute("select role, text from messages where source = ? and thread_id = ? order by id",
                      (source, thread_id)).fetchall()
    if not rows:
        return None
    per_message = session_words([text for _, text in rows])
    all_words = sorted({w for words in per_message for w in words})
    if not all_words:
        return None
    ranked = sorted(all_words, key=lambda w: (message_frequency(db, w, cache), w))
    queries = [ranked[0]]
    for words in per_message:
        rare = sorted(set(words), key=lambda w: (message_frequency(db, w, cache), w))[:2]
        if len(rare) == 2:
            queries.append(" ".join(rare))
            break
    first_user = next((i for i, (role, _) in enumerate(rows) if role == "user"), 0)
    words = per_message[first_user]
    if len(set(words)) >= 3:
        by_frequency = sorted(set(words), key=lambda w: (message_frequency(db, w, cache), w))
        queries.append(" ".join([by_frequency[0]] + by_frequency[-2:]))
    unique = []
    for query in queries:
        if query not in unique:
            unique.append(query)
    return {"target": {"source": source, "session_id": thread_id}, "queries": unique,
            "rarest": ranked[0], "words": set(all_words)}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--db", required=True, help="index.sqlite to read")
    parser.add_argument("--out", help="eval file to write (default: standard output)")
    parser.add_argument("--cases", type=int, default=40)
    args = parser.parse_args()

    db = open_read_only(args.db)
    sessions = db.execute("select source, thread_id from messages group by source, thread_id "
                          "order by source, thread_id").fetchall()
    step = max(1, len(sessions) // max(1, args.cases))
    cache = {}
    cases = []
    for source, thread_id in sessions[::step]:
        case = build_case(db, source, thread_id, cache)
        if case is not None:
            cases.append(case)
        if len(cases) == args.cases:
            break
    for i, case in enumerate(cases):
        other = cases[(i + 1) % len(cases)]
        if other is not case and other["rarest"] not in case["words"]:
            case["negative_queries"] = [other["rarest"]]
    document = [{k: v for k, v in case.items() if k not in ("rarest", "words")} for case in cases]
    text = json.dumps(document, indent=1, ensure_ascii=False) + "\n"
    if args.out:
        with open(args.out, "w", encoding="utf-8") as f:
            f.write(text)
    else:
        print(text, end="")


if __name__ == "__main__":
    main()
