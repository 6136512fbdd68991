#!/usr/bin/env python3
"""Writes a home of generated Claude Code sessions and an eval file of
questions about them, for measuring how the rankings answer questions.

    python3 bench/question_corpus.py --home DIR --eval FILE [--questions 120] [--seed 7]

Each question names three words (a verb and two nouns of a small vocabulary
of programming words) in one word form (a third of them the second noun by
another word, "signin" for "login", which no lexical ranking can match), wrapped in the small words of a
question ("when did we ...", "can you find the session where I ..."). Its
answer session holds the same three words in other forms ("migrating" for
"migration", "invoice" for "invoices"), once or twice among filler. Three
sessions per question are built to mislead:

  long        150 messages, many holding the question's two nouns in the very
              forms of the question, and its small words, but never the verb
  small words messages full of the question's small words and its verb as
              written, nothing else of it
  near miss   one message with the verb and one noun as written

and a few hundred background sessions of filler (with --no-misleading, only
the answers and the filler). The eval file holds one
case per question, its target the answer session. `bench/relevance_eval.sh`
indexes the home and reports hit@1, hit@5 and MRR for both rankings.
"""

import argparse
import json
import os
import random

VERBS = [
    ["migrate", "migrated", "migrating", "migration"],
    ["deploy", "deployed", "deploying", "deployment"],
    ["rotate", "rotated", "rotating", "rotation"],
    ["retry", "retried", "retrying", "retries"],
    ["compress", "compressed", "compressing", "compression"],
    ["validate", "validated", "validating", "validation"],
    ["render", "rendered", "rendering", "renders"],
    ["parse", "parsed", "parsing"],
    ["index", "indexed", "indexing"],
    ["upload", "uploaded", "uploading"],
    ["schedule", "scheduled", "scheduling"],
    ["throttle", "throttled", "throttling"],
    ["encrypt", "encrypted", "encrypting", "encryption"],
    ["serialize", "serialized", "serializing", "serialization"],
    ["refactor", "refactored", "refactoring"],
    ["paginate", "paginated", "pagination"],
    ["configure", "configured", "configuring", "configuration"],
    ["install", "installed", "installing", "installation"],
    ["upgrade", "upgraded", "upgrading"],
    ["optimize", "optimized", "optimizing", "optimization"],
    ["compile", "compiled", "compiling", "compilation"],
    ["crash", "crashed", "crashing", "crashes"],
    ["leak", "leaked", "leaking", "leaks"],
    ["research", "researched", "researching"],
    ["fix", "fixed", "fixes", "fixing"],
    ["cache", "cached", "caching"],
    ["connect", "connected", "connecting", "connection"],
]

NOUNS = [
    ["login", "logins"], ["payment", "payments"], ["invoice", "invoices"], ["webhook", "webhooks"],
    ["query", "queries"], ["certificate", "certificates"], ["thumbnail", "thumbnails"],
    ["dashboard", "dashboards"], ["tenant", "tenants"], ["worker", "workers"], ["container", "containers"],
    ["bucket", "buckets"], ["queue", "queues"], ["socket", "sockets"], ["printer", "printers"],
    ["calendar", "calendars"], ["avatar", "avatars"], ["locale", "locales"], ["currency", "currencies"],
    ["coupon", "coupons"], ["playlist", "playlists"], ["sensor", "sensors"], ["shipment", "shipments"],
]

# Other words for some nouns: a third of the questions name their second noun
# so, as people do who do not remember the word the session used.
SYNONYMS = {"login": "signin", "payment": "charge", "invoice": "bill", "webhook": "callback",
            "certificate": "cert", "thumbnail": "preview", "tenant": "customer", "worker": "job",
            "container": "pod", "bucket": "storage", "printer": "device", "avatar": "picture",
            "coupon": "voucher", "shipment": "delivery", "sensor": "probe", "playlist": "tracklist"}

TEMPLATES = [
    "when did we {v} the {a} for the {b}?",
    "how did I end up {v} {a} in the {b} thing?",
    "what was the reason that we {v} all of the {a} and {b} back then?",
    "do you remember where we were {v} {a} with {b}",
    "can you find the session where I was {v} {a} because of {b}",
    "which one was it where you {v} my {a} after the {b} had been there",
]

# Small words the filler of every session is full of, as real talk is.
SMALL = ("the a of to and in is it that we you for on with this was be are have did do when where what "
         "how why there then so but not all any can will would should our my your").split()

TOPICAL = ("function module error build config branch commit merge test file path log output value type "
           "list map key field handler client server request response status layer step option flag "
           "script command package version release service endpoint route model view state hook").split()


class Corpus:
    def __init__(self, home, seed):
        self.home = home
        self.rng = random.Random(seed)
        self.clock = 1735689600.0  # 2025-01-01
        self.sessions = 0
        self.messages = 0
        self.pseudo = ["".join(self.rng.choice("bcdfghjklmnprstvwz") + self.rng.choice("aeiou")
                               for _ in range(self.rng.randint(2, 4))) for _ in range(3000)]

    def uid(self):
        r = self.rng
        return "%08x-%04x-%04x-%04x-%012x" % tuple(r.getrandbits(b) for b in (32, 16, 16, 16, 48))

    def filler(self, low=8, high=30):
        r = self.rng
        words = []
        for _ in range(r.randint(low, high)):
            x = r.random()
            words.append(r.choice(SMALL) if x < 0.4 else r.choice(TOPICAL) if x < 0.7 else r.choice(self.pseudo))
        return " ".join(words).capitalize() + "."

    def session(self, texts, project):
        sid = self.uid()
        cwd = "/home/dev/" + project
        rows = []
        parent = None
        for i, text in enumerate(texts):
            role = "user" if i % 2 == 0 else "assistant"
            self.clock += self.rng.uniform(5, 600)
            uuid = self.uid()
            content = text if role == "user" else [{"type": "text", "text": text}]
            stamp = "%s.000Z" % __import__("time").strftime("%Y-%m-%dT%H:%M:%S", __import__("time").gmtime(self.clock))
            rows.append({"parentUuid": parent, "isSidechain": False, "userType": "external", "cwd": cwd,
                         "sessionId": sid, "version": "2.0.69", "type": role,
                         "message": {"role": role, "content": content}, "uuid": uuid, "timestamp": stamp})
            parent = uuid
        path = os.path.join(self.home, ".claude", "projects", "-home-dev-" + project, sid + ".jsonl")
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            for row in rows:
                f.write(json.dumps(row, separators=(",", ":")) + "\n")
        self.sessions += 1
        self.messages += len(texts)
        return sid

    def project(self):
        return "%s-%d" % (self.rng.choice(self.pseudo), self.rng.randint(1, 40))


def other_form(forms, taken, rng):
    rest = [f for f in forms if f != taken]
    return rng.choice(rest)


def build(home, questions, seed, misleading=True):
    c = Corpus(home, seed)
    r = c.rng
    cases = []
    combos = set()
    while len(cases) < questions:
        verb, n1, n2 = r.choice(VERBS), *r.sample(NOUNS, 2)
        key = (verb[0], n1[0], n2[0])
        if key in combos:
            continue
        combos.add(key)
        vq, aq, bq = r.choice(verb), r.choice(n1), r.choice(n2)
        if len(cases) % 3 == 2 and n2[0] in SYNONYMS:
            bq = SYNONYMS[n2[0]]
        va, aa, ba = other_form(verb, vq, r), other_form(n1, aq, r), other_form(n2, bq, r)
        question = r.choice(TEMPLATES).format(v=vq, a=aq, b=bq)
        small_words = [w for w in question.replace("?", "").split() if w not in (vq, aq, bq)]

        # The answer: the three words in other forms, among filler.
        texts = [c.filler() for _ in range(r.randint(6, 14))]
        at = r.randrange(len(texts))
        texts[at] = "%s Then %s the %s, since the %s %s." % (c.filler(4, 10), va, aa, ba, c.filler(3, 8))
        texts[(at + 1) % len(texts)] += " The %s looks right now." % aa
        answer = c.session(texts, c.project())

        if not misleading:
            cases.append({"target": {"source": "claude", "session_id": answer}, "queries": [question]})
            continue
        # Long: the two nouns as written, with the question's small words, often.
        long_texts = []
        for i in range(150):
            t = c.filler()
            if i % 3 == 0:
                t += " " + " ".join(r.sample(small_words, min(4, len(small_words)))) + " %s %s" % (aq, bq)
            long_texts.append(t)
        c.session(long_texts, c.project())
        # Small words: the question's small words and its verb as written.
        c.session([" ".join(r.choice(small_words) for _ in range(20)) + " " + vq + ". " + c.filler(3, 6)
                   for _ in range(8)], c.project())
        # Near miss: the verb and one noun as written.
        near = [c.filler() for _ in range(8)]
        near[r.randrange(8)] += " We %s the %s today." % (vq, aq)
        c.session(near, c.project())

        cases.append({"target": {"source": "claude", "session_id": answer}, "queries": [question]})
    for _ in range(300):
        c.session([c.filler() for _ in range(r.randint(4, 20))], c.project())
    r.shuffle(cases)
    return cases, c


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--home", required=True)
    p.add_argument("--eval", required=True)
    p.add_argument("--questions", type=int, default=120)
    p.add_argument("--seed", type=int, default=7)
    p.add_argument("--no-misleading", action="store_true", help="leave out the three misleading sessions")
    args = p.parse_args()
    cases, corpus = build(args.home, args.questions, args.seed, not args.no_misleading)
    with open(args.eval, "w", encoding="utf-8") as f:
        json.dump(cases, f, indent=1)
    print("%d sessions, %d messages, %d questions" % (corpus.sessions, corpus.messages, len(cases)))


if __name__ == "__main__":
    main()
