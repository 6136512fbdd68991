#!/usr/bin/env python3
"""Writes a deterministic corpus of realistic Claude Code and Codex transcripts
for the reader benchmark, outside the repository.

    python3 bench/make_jsonl_corpus.py [OUT_DIR] [--mb-per-source N] [--big-mb N]

OUT_DIR (default /work/benchdata/readers) gets:
  claude/projects/-work-bench-NN/<session>.jsonl   about N MB in sessions of 2-12 MB
  codex/sessions/2025/rollout-NN.jsonl              about N MB likewise
  big/claude-big.jsonl                              one Claude transcript of --big-mb MB

The shapes follow the real stores: many short prompts and answers, assistant
turns split into one row per content block, thinking blocks, tool calls whose
results are long command outputs (with ANSI colour codes, and the same output
again in Claude's toolUseResult sibling), base64 screenshots, progress and
snapshot rows, Codex reasoning with encrypted content and event rows that
repeat the messages. The same arguments always give the same bytes.
"""

import argparse
import base64
import json
import os
import random

WORDS = ("the a of to and in is it that for on with as this be are was not by or from at an "
         "function error test file build index query session cache module return value type "
         "config server client request response token parse stream buffer thread lock commit "
         "migration schema table column row insert update delete select join where order limit "
         "über naïve café 日本語 テスト данные").split()


def words(rng, n):
    return " ".join(rng.choice(WORDS) for _ in range(n))


def command_output(rng, lines):
    out = []
    for i in range(lines):
        kind = rng.random()
        if kind < 0.1:
            out.append(f"\x1b[31merror\x1b[0m: {words(rng, 8)} at src/{rng.choice(WORDS)}.rs:{rng.randint(1, 999)}")
        elif kind < 0.3:
            out.append(f"    {rng.randint(1, 400):>4}\t" + "    " * rng.randint(0, 3) + words(rng, rng.randint(3, 12)) + ";")
        else:
            out.append(words(rng, rng.randint(4, 16)))
    return "\n".join(out)


def image_base64(rng, kib):
    return base64.b64encode(rng.randbytes(kib * 1024)).decode("ascii")


def dump(value):
    return json.dumps(value, ensure_ascii=False, separators=(",", ":"))


class Clock:
    def __init__(self, rng):
        self.rng = rng
        self.t = 1735689600.0 + rng.randint(0, 10_000_000)

    def iso(self):
        self.t += self.rng.random() * 20
        whole = int(self.t)
        ms = int((self.t - whole) * 1000)
        import time
        return time.strftime("%Y-%m-%dT%H:%M:%S", time.gmtime(whole)) + f".{ms:03d}Z"


def claude_session(rng, out, target_bytes, index):
    session = f"{rng.getrandbits(32):08x}-0000-4000-8000-{index:012d}"
    cwd = f"/home/dev/work/bench-{index % 7}"
    clock = Clock(rng)
    written = 0
    parent = None
    n = 0

    def emit(kind, message=None, **extra):
        nonlocal written, parent, n
        n += 1
        uuid = f"{session[:8]}-{n:06d}"
        row = {"parentUuid": parent, "isSidechain": False, "userType": "external", "cwd": cwd,
               "sessionId": session, "version": "2.1.38", "gitBranch": "main", "type": kind,
               "uuid": uuid, "timestamp": clock.iso(), **extra}
        if message is not None:
            row["message"] = message
        line = dump(row) + "\n"
        out.write(line)
        written += len(line.encode("utf-8"))
        parent = uuid

    emit("progress", data={"type": "hook_progress", "hookEvent": "SessionStart", "command": "echo hi"})
    while written < target_bytes:
        r = rng.random()
        emit("user", {"role": "user", "content": words(rng, rng.randint(5, 60))})
        if r < 0.05:
            emit("user", {"role": "user", "content": [
                {"type": "image", "source": {"type": "base64", "media_type": "image/png",
                                             "data": image_base64(rng, rng.randint(40, 400))}},
                {"type": "text", "text": "see the screenshot"}]})
        for _ in range(rng.randint(1, 6)):
            if rng.random() < 0.3:
                emit("assistant", {"role": "assistant", "model": "claude-sonnet-4-5", "content": [
                    {"type": "thinking", "thinking": words(rng, rng.randint(20, 200)), "signature": image_base64(rng, 1)}]})
            emit("assistant", {"role": "assistant", "model": "claude-sonnet-4-5",
                               "content": [{"type": "text", "text": words(rng, rng.randint(5, 120))}]})
            tool = f"toolu_{rng.getrandbits(64):016x}"
            emit("assistant", {"role": "assistant", "model": "claude-sonnet-4-5", "content": [
                {"type": "tool_use", "id": tool, "name": "Bash",
                 "input": {"command": f"rg {rng.choice(WORDS)} src", "description": words(rng, 6)}}]})
            if rng.random() < 0.5:
                emit("progress", data={"type": "bash_progress", "output": command_output(rng, 3)})
            output = command_output(rng, rng.randint(2, 600))
            emit("user", {"role": "user", "content": [
                {"tool_use_id": tool, "type": "tool_result", "content": output, "is_error": False}]},
                toolUseResult={"stdout": output, "stderr": "", "interrupted": False})
    return written


def codex_session(rng, out, target_bytes, index):
    session = f"019b{rng.getrandbits(32):08x}-0000-7000-8000-{index:012d}"
    cwd = f"/home/dev/work/codex-{index % 5}"
    clock = Clock(rng)
    written = 0

    def emit(kind, payload):
        nonlocal written
        line = dump({"timestamp": clock.iso(), "type": kind, "payload": payload}) + "\n"
        out.write(line)
        written += len(line.encode("utf-8"))

    emit("session_meta", {"id": session, "timestamp": clock.iso(), "cwd": cwd, "originator": "codex_cli_rs",
                          "cli_version": "0.61.0", "instructions": None, "source": "cli", "model_provider": "openai"})
    while written < target_bytes:
        emit("turn_context", {"cwd": cwd, "approval_policy": "on-request", "model": "gpt-5.1-codex",
                              "sandbox_policy": {"type": "workspace-write", "network_access": False}})
        prompt = words(rng, rng.randint(5, 80))
        emit("response_item", {"type": "message", "role": "user", "content": [{"type": "input_text", "text": prompt}]})
        emit("event_msg", {"type": "user_message", "message": prompt, "images": []})
        for _ in range(rng.randint(1, 8)):
            emit("response_item", {"type": "reasoning", "summary": [{"type": "summary_text", "text": words(rng, 20)}],
                                   "content": None, "encrypted_content": image_base64(rng, rng.randint(1, 8))})
            emit("event_msg", {"type": "token_count", "info": {"total_token_usage": {"input_tokens": rng.randint(1, 99999)}}})
            call = f"call_{rng.getrandbits(64):016x}"
            emit("response_item", {"type": "function_call", "name": "shell", "call_id": call,
                                   "arguments": dump({"command": ["bash", "-lc", f"rg {rng.choice(WORDS)}"], "workdir": cwd})})
            emit("response_item", {"type": "function_call_output", "call_id": call,
                                   "output": dump({"output": command_output(rng, rng.randint(2, 400)),
                                                   "metadata": {"exit_code": 0, "duration_seconds": 0.1}})})
        answer = words(rng, rng.randint(10, 200))
        emit("event_msg", {"type": "agent_message", "message": answer})
        emit("response_item", {"type": "message", "role": "assistant", "content": [{"type": "output_text", "text": answer}]})
    return written


def write_source(root, relative_dir, name_of, make_session, total_bytes, seed):
    rng = random.Random(seed)
    written = 0
    index = 0
    while written < total_bytes:
        path = os.path.join(root, relative_dir(index), name_of(index))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        size = min(rng.randint(2, 12) << 20, total_bytes - written + 1)
        with open(path, "w", encoding="utf-8", newline="\n") as f:
            written += make_session(rng, f, size, index)
        index += 1
    return written


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out", nargs="?", default="/work/benchdata/readers")
    parser.add_argument("--mb-per-source", type=int, default=300)
    parser.add_argument("--big-mb", type=int, default=1024)
    args = parser.parse_args()
    mb = 1 << 20
    claude = write_source(args.out, lambda i: f"claude/projects/-work-bench-{i % 7:02d}", lambda i: f"session-{i:04d}.jsonl",
                          claude_session, args.mb_per_source * mb, 1)
    codex = write_source(args.out, lambda i: "codex/sessions/2025", lambda i: f"rollout-{i:04d}.jsonl",
                         codex_session, args.mb_per_source * mb, 2)
    big = 0
    if args.big_mb > 0:
        os.makedirs(os.path.join(args.out, "big"), exist_ok=True)
        with open(os.path.join(args.out, "big", "claude-big.jsonl"), "w", encoding="utf-8", newline="\n") as f:
            big = claude_session(random.Random(3), f, args.big_mb * mb, 999)
    print(f"claude {claude / mb:.0f} MB, codex {codex / mb:.0f} MB, big {big / mb:.0f} MB in {args.out}")


if __name__ == "__main__":
    main()
