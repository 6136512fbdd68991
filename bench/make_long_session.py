#!/usr/bin/env python3
"""Writes one long Claude Code session: --messages rows (typed prompts,
answers, tool calls and tool results in turn), of realistic lengths, into
--out. The same arguments give the same file, byte for byte.

    bench/make_long_session.py --out /tmp/h/.claude/projects/big/long-0001.jsonl --messages 20000
"""

import argparse
import json
import os
import random

WORDS = ("the a to is and of in it that for on with this be are not error function test file build return value "
         "string cmake sqlite index query search session refresh commit branch merge pointer vector timeout "
         "deadlock config parser token snippet module import async await exception stack trace warning compile "
         "template lambda iterator database migration schema column table row cursor transaction lock deploy").split()


def words(rng, low, high):
    return " ".join(rng.choice(WORDS) for _ in range(rng.randint(low, high)))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", required=True)
    parser.add_argument("--messages", type=int, default=20000)
    parser.add_argument("--session", default="long-0001-2222-3333-444444444444")
    parser.add_argument("--seed", type=int, default=32)
    args = parser.parse_args()
    rng = random.Random(args.seed)
    os.makedirs(os.path.dirname(args.out), exist_ok=True)
    with open(args.out, "w", encoding="utf-8") as out:
        for i in range(args.messages):
            kind = i % 4
            stamp = "2027-06-%02dT%02d:%02d:%02d.%03dZ" % (1 + i // 86400 % 28, i // 3600 % 24, i // 60 % 60, i % 60,
                                                           i % 1000)
            if kind == 0:
                # A word no other session holds, now and then: a search that
                # finds this session by it shows snippets from deep inside.
                role, content = "user", words(rng, 5, 40) + (" quasarbeam" if i % 1000 == 0 else "")
            elif kind == 1:
                role, content = "assistant", [{"type": "tool_use", "id": "t%d" % i, "name": "Bash",
                                               "input": {"command": "grep -rn %s src" % rng.choice(WORDS)}}]
            elif kind == 2:
                role, content = "user", [{"type": "tool_result", "tool_use_id": "t%d" % (i - 1),
                                          "content": "\n".join(words(rng, 4, 14) for _ in range(rng.randint(2, 30)))}]
            else:
                role, content = "assistant", [{"type": "text", "text": words(rng, 20, 160)}]
            row = {"type": role, "sessionId": args.session, "cwd": "/home/dev/long", "uuid": "u%06d" % i,
                   "timestamp": stamp, "message": {"role": role, "content": content}}
            out.write(json.dumps(row) + "\n")


if __name__ == "__main__":
    main()
