#!/usr/bin/env python3
"""A home of many OpenHands conversations, an event a file, for the refresh
benchmarks of bench/openhands_refresh_bench.sh.

Writes below --home, deterministically for a given --conversations, --events
and --seed: ~/.openhands/sessions/<32 hex>/metadata.json and events/<n>.json,
in the shape OpenHands 0.x writes (a system action, the user's message, then
commands with their observations, a few with the agent's thought, and a
finish), with command output of a few kilobytes in the observations.

    bench/gen_openhands_home.py --home /tmp/oh/home --conversations 500 --events 60
"""

import argparse
import json
import os
import random

WORDS = (
    "the a to is and of in it that for on with this be are error function test file build return value "
    "string cmake sqlite index query search session refresh commit branch merge pointer vector segfault"
).split()


def words(rng, count):
    return " ".join(rng.choice(WORDS) for _ in range(count))


def stamp(second):
    minute, sec = divmod(second, 60)
    hour, minute = divmod(minute, 60)
    return "2025-10-06T%02d:%02d:%02d.%06d" % (hour % 24, minute, sec, (second * 7919) % 1000000)


def event(rng, number, count):
    base = {"id": number, "timestamp": stamp(number * 3)}
    if number == 0:
        return dict(base, source="agent", message="system", action="system",
                    args={"content": words(rng, 400), "openhands_version": "0.58.0"})
    if number == 1:
        return dict(base, source="user", message="ask", action="message",
                    args={"content": words(rng, 40), "image_urls": [], "wait_for_response": False})
    if number == count - 1:
        return dict(base, source="agent", message="All done!", action="finish",
                    args={"final_thought": words(rng, 80), "outputs": {}, "thought": ""})
    if number % 2 == 0:
        thought = words(rng, 25) if number % 10 == 0 else ""
        return dict(base, source="agent", message="Running command", action="run",
                    args={"command": "ls -la", "thought": thought, "blocking": False})
    return dict(base, source="agent", message="Command executed", observation="run", cause=number - 1,
                content=words(rng, 600), extras={"command": "ls -la", "metadata": {"exit_code": 0}})


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--home", required=True)
    parser.add_argument("--conversations", type=int, default=500)
    parser.add_argument("--events", type=int, default=60)
    parser.add_argument("--seed", type=int, default=7)
    args = parser.parse_args()
    rng = random.Random(args.seed)
    sessions = os.path.join(args.home, ".openhands", "sessions")
    for index in range(args.conversations):
        conversation = "%032x" % rng.getrandbits(128)
        folder = os.path.join(sessions, conversation)
        os.makedirs(os.path.join(folder, "events"), exist_ok=True)
        with open(os.path.join(folder, "metadata.json"), "w") as out:
            json.dump({"conversation_id": conversation, "title": "Conversation %d: %s" % (index, words(rng, 4)),
                       "selected_repository": None, "created_at": "2025-10-06T00:00:00Z"}, out)
        for number in range(args.events):
            with open(os.path.join(folder, "events", "%d.json" % number), "w") as out:
                json.dump(event(rng, number, args.events), out)


if __name__ == "__main__":
    main()
