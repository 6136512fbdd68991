#!/usr/bin/env python3
"""Writes a deterministic corpus of realistic GitHub Copilot CLI, Gemini CLI,
Qwen Code and Kimi CLI session files for the reader benchmark, outside the
repository, each in its agent's own layout.

    python3 bench/make_agent_corpus.py [OUT_DIR] [--mb-per-source N]

OUT_DIR (default /work/benchdata/agents) gets, about N MB each:
  copilot/session-state/<id>/events.jsonl (+ workspace.yaml)
  gemini/.gemini/tmp/bench/chats/session-*.jsonl (+ .project_root)
  qwen/projects/-home-dev-work/chats/<id>.jsonl
  kimi/sessions/<md5>/<id>/context.jsonl (+ wire.jsonl, state.json), kimi.json

The shapes follow the real stores (../shared/realdata and each agent's
documented format): long tool outputs, encrypted reasoning, thoughts beside
the text, Gemini's messages appended again as they grow and its $set lines,
Kimi's wire log of every streamed fragment. The same arguments always give
the same bytes.
"""

import argparse
import hashlib
import json
import os
import random
import sys

sys.path.insert(0, os.path.dirname(__file__))
from make_jsonl_corpus import Clock, command_output, dump, image_base64, words  # noqa: E402


class Writer:
    def __init__(self, path):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        self.out = open(path, "w", encoding="utf-8")
        self.written = 0

    def emit(self, row):
        line = dump(row) + "\n"
        self.out.write(line)
        self.written += len(line.encode("utf-8"))

    def close(self):
        self.out.close()


def copilot_session(rng, root, target, index):
    sid = f"{rng.getrandbits(32):08x}-0000-4000-8000-{index:012d}"
    folder = os.path.join(root, "copilot", "session-state", sid)
    cwd = f"/home/dev/work/copilot-{index % 5}"
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "workspace.yaml"), "w", encoding="utf-8") as f:
        f.write(f"id: {sid}\ncwd: {cwd}\nbranch: main\nsummary: |-\n  {words(rng, 12)}\n")
    w = Writer(os.path.join(folder, "events.jsonl"))
    clock = Clock(rng)
    n = 0

    def event(kind, data):
        nonlocal n
        n += 1
        w.emit({"type": kind, "data": data, "id": f"{sid[:8]}-{n:06d}", "timestamp": clock.iso(), "parentId": None})

    event("session.start", {"sessionId": sid, "version": 1, "producer": "copilot-agent", "copilotVersion": "1.0.18",
                            "context": {"cwd": cwd, "branch": "main"}})
    while w.written < target:
        prompt = words(rng, rng.randint(5, 60))
        event("user.message", {"content": prompt, "transformedContent": f"<current_datetime>x</current_datetime>\n\n{prompt}\n\n<reminder>{words(rng, 30)}</reminder>",
                               "attachments": [], "interactionId": "i"})
        for _ in range(rng.randint(1, 6)):
            event("assistant.turn_start", {"turnId": str(n)})
            tool = f"call_{rng.getrandbits(64):016x}"
            event("assistant.message", {"messageId": f"m{n}", "content": words(rng, rng.randint(0, 80)) if rng.random() < 0.5 else "",
                                        "toolRequests": [{"toolCallId": tool, "name": "bash", "arguments": {"command": f"rg {rng.choice(['a', 'b'])} src"}}],
                                        "reasoningOpaque": image_base64(rng, 1), "encryptedContent": image_base64(rng, 2),
                                        "reasoningText": words(rng, rng.randint(10, 60))})
            event("hook.start", {"hookType": "preToolUse"})
            event("tool.execution_start", {"toolCallId": tool, "toolName": "bash", "arguments": {"command": "rg x"}})
            output = command_output(rng, rng.randint(2, 400))
            event("tool.execution_complete", {"toolCallId": tool, "success": True, "result": {"content": output, "detailedContent": output}})
            event("hook.end", {"hookType": "preToolUse"})
            event("assistant.turn_end", {"turnId": str(n)})
    w.close()
    return w.written


def gemini_message(rng, clock, mid, kind, text_words):
    content = [{"text": words(rng, text_words)}] if kind == "user" else words(rng, text_words)
    row = {"id": mid, "timestamp": clock.iso(), "type": kind, "content": content}
    if kind == "gemini":
        row["thoughts"] = [{"subject": words(rng, 3), "description": words(rng, 40), "timestamp": clock.iso()}]
        row["model"] = "gemini-2.5-pro"
    return row


def gemini_session(rng, root, target, index):
    chats = os.path.join(root, "gemini", ".gemini", "tmp", "bench", "chats")
    os.makedirs(chats, exist_ok=True)
    with open(os.path.join(os.path.dirname(chats), ".project_root"), "w") as f:
        f.write("/home/dev/work/gemini\n")
    sid = f"{rng.getrandbits(32):08x}-0000-4000-8000-{index:012d}"
    w = Writer(os.path.join(chats, f"session-2026-05-01T10-{index:02d}-{sid[:8]}.jsonl"))
    clock = Clock(rng)
    w.emit({"sessionId": sid, "projectHash": hashlib.sha256(b"/home/dev/work/gemini").hexdigest(),
            "startTime": clock.iso(), "lastUpdated": clock.iso(), "kind": "main"})
    n = 0
    while w.written < target:
        n += 1
        w.emit(gemini_message(rng, clock, f"u{n}", "user", rng.randint(5, 60)))
        for _ in range(rng.randint(1, 4)):
            n += 1
            reply = gemini_message(rng, clock, f"g{n}", "gemini", rng.randint(0, 60))
            w.emit(reply)
            # The same message again as its tool call's result and its tokens arrive.
            output = command_output(rng, rng.randint(2, 300))
            reply["toolCalls"] = [{"id": f"t{n}", "name": "run_shell_command", "args": {"command": "ls"},
                                   "result": [{"functionResponse": {"id": f"t{n}", "name": "run_shell_command",
                                                                    "response": {"output": output}}}],
                                   "status": "success", "resultDisplay": output}]
            reply["tokens"] = {"input": 8000, "output": 30, "cached": 0, "thoughts": 60, "tool": 0, "total": 8090}
            w.emit(reply)
        if rng.random() < 0.05:
            w.emit({"$set": {"lastUpdated": clock.iso(), "summary": words(rng, 8)}})
    w.close()
    return w.written


def qwen_session(rng, root, target, index):
    sid = f"{rng.getrandbits(32):08x}-0000-4000-8000-{index:012d}"
    cwd = "/home/dev/work"
    w = Writer(os.path.join(root, "qwen", "projects", "-home-dev-work", "chats", f"{sid}.jsonl"))
    clock = Clock(rng)
    parent = None
    n = 0

    def row(kind, **extra):
        nonlocal parent, n
        n += 1
        uuid = f"{sid[:8]}-{n:06d}"
        w.emit({"uuid": uuid, "parentUuid": parent, "sessionId": sid, "timestamp": clock.iso(), "type": kind,
                "cwd": cwd, "version": "0.5.1", **extra})
        parent = uuid

    while w.written < target:
        row("user", message={"role": "user", "parts": [{"text": words(rng, rng.randint(5, 60))}]})
        for _ in range(rng.randint(1, 5)):
            row("assistant", model="coder-model", message={"role": "model", "parts": [
                {"text": words(rng, rng.randint(10, 80)), "thought": True},
                {"text": words(rng, rng.randint(5, 100))},
                {"functionCall": {"id": f"c{n}", "name": "run_shell_command", "args": {"command": "ls"}}}]},
                usageMetadata={"promptTokenCount": 11656, "candidatesTokenCount": 9, "totalTokenCount": 11665})
            output = command_output(rng, rng.randint(2, 400))
            row("tool_result", message={"role": "user", "parts": [
                {"functionResponse": {"id": f"c{n}", "name": "run_shell_command", "response": {"output": output}}}]},
                toolCallResult={"callId": f"c{n}", "status": "success", "resultDisplay": output})
            row("system", subtype="ui_telemetry", systemPayload={"uiEvent": {"event.name": "qwen-code.api_response",
                                                                             "duration_ms": rng.randint(100, 9000)}})
    w.close()
    return w.written


def kimi_session(rng, root, target, index):
    cwd = f"/home/dev/work/kimi-{index % 3}"
    digest = hashlib.md5(cwd.encode()).hexdigest()
    sid = f"{rng.getrandbits(32):08x}-0000-4000-8000-{index:012d}"
    folder = os.path.join(root, "kimi", "sessions", digest, sid)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "state.json"), "w") as f:
        json.dump({"title": words(rng, 6)}, f)
    context = Writer(os.path.join(folder, "context.jsonl"))
    wire = Writer(os.path.join(folder, "wire.jsonl"))
    wire.emit({"type": "metadata", "protocol_version": "1.1"})
    clock = Clock(rng)
    context.emit({"role": "_system_prompt", "content": words(rng, 200)})
    while context.written < target:
        prompt = words(rng, rng.randint(5, 60))
        wire.emit({"timestamp": clock.t, "message": {"type": "TurnBegin", "payload": {"user_input": prompt}}})
        context.emit({"role": "_checkpoint", "id": 0})
        context.emit({"role": "user", "content": prompt})
        for _ in range(rng.randint(1, 5)):
            reply = words(rng, rng.randint(5, 100))
            for piece in reply.split(" ")[:40]:
                clock.iso()
                wire.emit({"timestamp": clock.t, "message": {"type": "ContentPart", "payload": {"type": "text", "text": piece}}})
            context.emit({"role": "assistant", "content": [{"type": "think", "think": words(rng, rng.randint(10, 80))},
                                                           {"type": "text", "text": reply}],
                          "tool_calls": [{"type": "function", "id": "c", "function": {"name": "Shell", "arguments": "{}"}}]})
            context.emit({"role": "tool", "content": command_output(rng, rng.randint(2, 400)), "tool_call_id": "c"})
            context.emit({"role": "_usage", "token_count": rng.randint(1000, 90000)})
    context.close()
    wire.close()
    return context.written


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out", nargs="?", default="/work/benchdata/agents")
    parser.add_argument("--mb-per-source", type=float, default=40)
    args = parser.parse_args()
    rng = random.Random(24)
    target = int(args.mb_per_source * 1e6)
    work_dirs = []
    for make in (copilot_session, gemini_session, qwen_session, kimi_session):
        written = 0
        index = 0
        while written < target:
            written += make(rng, args.out, rng.randint(2_000_000, 8_000_000), index)
            index += 1
        print(f"{make.__name__}: {index} sessions, {written / 1e6:.1f} MB")
    with open(os.path.join(args.out, "kimi", "kimi.json"), "w") as f:
        json.dump({"work_dirs": [{"path": f"/home/dev/work/kimi-{i}"} for i in range(3)]}, f)


if __name__ == "__main__":
    main()
