#!/usr/bin/env python3
"""Builds a home from the real transcript samples and an eval file of
questions written from their sessions, at run time: nothing of the samples
is copied into the project.

    WENDLOW_REAL_SAMPLES=/path python3 bench/real_questions.py --home DIR --index DB --eval FILE

First run (home only): lays the Claude Code, Codex and pi samples out as the
agents keep them, under DIR. Then, once `wendlow refresh` has indexed DIR
into DB, run again with --index: for each session, up to three of its user
messages each give a question: three of the message's words that are rare in
the index (but held by more than one message), each in another form than
the message's own ("tests" for "test", "fixing" for "fixed"), wrapped in the
small words of a question. The target is the message's session.
"""

import argparse
import json
import os
import re
import shutil
import sqlite3
import sys
from collections import Counter

STOP = set("""a about after again all also an and any are as at be because been before being but by can could did
do does doing done for from had has have having he her here him his how i if in into is it its just let me more most
my no not now of on once only or other our out over own same she should so some such than that the their them then
there these they this those through to too under until up very was we were what when where which while who why will
with would you your yours please thanks thank using use used file files code""".split())

TEMPLATES = [
    "when did we {a} the {b} and {c}?",
    "what was the session where I asked about {a} {b} {c}",
    "how did you end up {a} with {b} in the {c} part",
    "do you remember what we did about {a}, {b} and {c}",
]

WORD = re.compile(r"[a-z]{5,}")


def lay_out(samples, home):
    claude = os.path.join(samples, "claude")
    for sub in sorted(os.listdir(claude)):
        for name in sorted(os.listdir(os.path.join(claude, sub))):
            if name.endswith(".jsonl"):
                dest = os.path.join(home, ".claude", "projects", "-real-" + sub, name)
                os.makedirs(os.path.dirname(dest), exist_ok=True)
                shutil.copyfile(os.path.join(claude, sub, name), dest)
    codex = os.path.join(samples, "codex")
    for i, name in enumerate(sorted(os.listdir(codex))):
        if name.endswith(".jsonl"):
            dest = os.path.join(home, ".codex", "sessions", "2025", "12", "%02d" % (10 + i), "rollout-" + name)
            os.makedirs(os.path.dirname(dest), exist_ok=True)
            shutil.copyfile(os.path.join(codex, name), dest)
    pi = os.path.join(samples, "pi", "large-session.jsonl")
    dest = os.path.join(home, ".pi", "agent", "sessions", "--real--", "1700000000_large-session.jsonl")
    os.makedirs(os.path.dirname(dest), exist_ok=True)
    shutil.copyfile(pi, dest)


def other_form(word):
    if word.endswith("ing") and len(word) > 6:
        return word[:-3] + "ed"
    if word.endswith("ed") and len(word) > 5:
        return word[:-2] + "ing"
    if word.endswith("ies"):
        return word[:-3] + "y"
    if word.endswith("s") and not word.endswith("ss"):
        return word[:-1]
    if word.endswith("e"):
        return word + "s"
    return word + "s"


def questions(index):
    db = sqlite3.connect("file:%s?mode=ro" % index, uri=True)
    rows = db.execute("select source, thread_id, role, text from messages order by id").fetchall()
    df = Counter()
    for _, _, _, text in rows:
        df.update(set(WORD.findall(text.lower())))
    by_session = {}
    for source, thread, role, text in rows:
        if role == "user" and 40 <= len(text) <= 4000:
            by_session.setdefault((source, thread), []).append(text)
    cases = []
    for (source, thread), texts in sorted(by_session.items()):
        texts = sorted(set(texts), key=lambda t: (-len(set(WORD.findall(t.lower()))), t))[:3]
        for k, text in enumerate(texts):
            words = [w for w in dict.fromkeys(WORD.findall(text.lower())) if w not in STOP and df[w] >= 2]
            words.sort(key=lambda w: (df[w], w))
            if len(words) < 3:
                continue
            a, b, c = (other_form(w) for w in words[:3])
            query = TEMPLATES[(len(cases) + k) % len(TEMPLATES)].format(a=a, b=b, c=c)
            cases.append({"case_id": "%s:%s:%d" % (source, thread, k),
                          "target": {"source": source, "session_id": thread}, "queries": [query]})
    return cases


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--home", required=True)
    p.add_argument("--index")
    p.add_argument("--eval")
    args = p.parse_args()
    samples = os.environ.get("WENDLOW_REAL_SAMPLES")
    if not samples:
        sys.exit("WENDLOW_REAL_SAMPLES is not set")
    if not args.index:
        lay_out(samples, args.home)
        return
    cases = questions(args.index)
    with open(args.eval, "w", encoding="utf-8") as f:
        json.dump(cases, f, indent=1)
    print("%d questions from %d sessions" % (len(cases), len({json.dumps(c["target"]) for c in cases})))


if __name__ == "__main__":
    main()
