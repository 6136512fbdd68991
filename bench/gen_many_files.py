#!/usr/bin/env python3
"""A home of many small transcripts, and the files the append benchmarks grow.

Writes below --home, deterministically for a given --files and --seed:

- --files Claude Code sessions of a few messages each, in project folders of
  ~100 sessions (what a long-time user's ~/.claude/projects looks like), with
  Codex rollouts for one in five;
- one Claude Code session of 172 messages (`long-172.jsonl`) and one of
  20,000 messages of about 1.9 KB each (`huge-20000.jsonl`, ~38 MB), in the
  project "-home-dev-big";
- Amp's prompt history (~/.local/share/amp/history.jsonl, 5,000 entries).

    bench/gen_many_files.py --home /work/wt/costs-data/many/home --files 20000

bench/costs_bench.sh appends one message to each of the three named files.
"""

import argparse
import json
import os
import random

WORDS = (
    "the a to is and of in it that for on with this be are error function test file build return value "
    "string cmake sqlite index query search session refresh commit branch merge pointer vector segfault "
    "timeout deadlock config parser token snippet module import export async await promise callback"
).split()


def text(rng, low, high):
    return " ".join(rng.choices(WORDS, k=rng.randint(low, high)))


def claude_line(rng, session, cwd, serial, words=(6, 30)):
    role = "user" if serial % 2 == 0 else "assistant"
    record = {
        "sessionId": session,
        "cwd": cwd,
        "type": role,
        "uuid": f"{session}-{serial}",
        "timestamp": f"2025-0{1 + serial % 9}-1{serial % 10}T10:{serial % 60:02d}:00.000Z",
        "message": {"role": role, "content": text(rng, *words)},
    }
    return json.dumps(record) + "\n"


def claude_session(path, rng, session, cwd, messages, words=(6, 30)):
    with open(path, "w") as out:
        for serial in range(messages):
            out.write(claude_line(rng, session, cwd, serial, words))


def codex_session(path, rng, session, cwd, messages):
    with open(path, "w") as out:
        out.write(json.dumps({"type": "session_meta", "payload": {"id": session, "cwd": cwd}}) + "\n")
        for serial in range(messages):
            role = "user" if serial % 2 == 0 else "assistant"
            out.write(json.dumps({"type": "response_item", "payload": {
                "type": "message", "role": role, "content": text(rng, 6, 30)}}) + "\n")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--home", required=True)
    parser.add_argument("--files", type=int, default=20000)
    parser.add_argument("--seed", type=int, default=3)
    args = parser.parse_args()
    rng = random.Random(args.seed)
    home = args.home
    projects = os.path.join(home, ".claude", "projects")
    codex = os.path.join(home, ".codex", "sessions", "2025", "06", "01")
    os.makedirs(codex, exist_ok=True)
    for i in range(args.files):
        project = f"-home-dev-p{i // 100}"
        cwd = f"/home/dev/p{i // 100}"
        session = f"{i:08d}-0000-4000-8000-000000000000"
        if i % 5 == 4:
            codex_session(os.path.join(codex, f"rollout-2025-06-01T00-00-00-{session}.jsonl"), rng, session, cwd,
                          rng.randint(2, 12))
            continue
        folder = os.path.join(projects, project)
        os.makedirs(folder, exist_ok=True)
        claude_session(os.path.join(folder, session + ".jsonl"), rng, session, cwd, rng.randint(2, 12))
    big = os.path.join(projects, "-home-dev-big")
    os.makedirs(big, exist_ok=True)
    claude_session(os.path.join(big, "long-172.jsonl"), rng, "long-172", "/home/dev/big", 172)
    claude_session(os.path.join(big, "huge-20000.jsonl"), rng, "huge-20000", "/home/dev/big", 20000, (250, 290))
    amp = os.path.join(home, ".local", "share", "amp")
    os.makedirs(amp, exist_ok=True)
    with open(os.path.join(amp, "history.jsonl"), "w") as out:
        for serial in range(5000):
            out.write(json.dumps({"text": text(rng, 4, 20), "cwd": "/home/dev/p1"}) + "\n")


if __name__ == "__main__":
    main()
