#!/usr/bin/env python3
"""Writes a home whose stores each hold one very large record, for
bench/refresh_memory_bench.sh: a JSON session document, a JSONL line, a
database column and a Zed expansion bomb, each in a plain shape (long texts)
and a dense one (many small values); Cline, Continue and Gemini's older
logs and checkpoints as dense lists of messages.

    bench/make_large_records.py HOME SHAPE
"""
import json
import os
import sqlite3
import subprocess
import sys

MB = 1 << 20


def text(n, seed):
    words = ["refactor", "parser", "build", "error", "function", "module", "test", "value", "index", "query"]
    out, i, length = [], seed, 0
    while length < n:
        word = words[i % len(words)]
        out.append(word)
        length += len(word) + 1
        i = (i * 7 + 3) % 1000003
    return " ".join(out)[:n]


def gemini_document(home, size, content_chars):
    chats = os.path.join(home, ".gemini", "tmp", "proj", "chats")
    os.makedirs(chats, exist_ok=True)
    messages, total, i = [], 0, 0
    while total < size:
        message = {"id": "m%d" % i, "timestamp": "2025-06-01T10:%02d:%02dZ" % (i // 60 % 60, i % 60),
                   "type": "user" if i % 2 == 0 else "gemini", "content": text(content_chars, i)}
        if i % 2:
            message["tokens"] = {"input": 120 + i, "output": 40, "cached": 0, "thoughts": 0, "tool": 0, "total": 160}
            message["model"] = "gemini-2.5-pro"
        line = json.dumps(message)
        total += len(line) + 2
        messages.append(message)
        i += 1
    doc = {"sessionId": "big", "projectHash": "h", "startTime": "2025-06-01T10:00:00Z", "messages": messages}
    with open(os.path.join(chats, "session-2025-06-01T10-00-big.json"), "w") as f:
        json.dump(doc, f, indent=2)


def copilot_document(home, size, content_chars):
    folder = os.path.join(home, ".copilot", "history-session-state")
    os.makedirs(folder, exist_ok=True)
    messages, total, i = [], 0, 0
    while total < size:
        m = {"role": "user" if i % 2 == 0 else "assistant", "content": text(content_chars, i), "id": "c%d" % i}
        total += len(json.dumps(m)) + 2
        messages.append(m)
        i += 1
    doc = {"sessionId": "cop", "startTime": "2025-03-01T09:00:00Z", "chatMessages": messages}
    with open(os.path.join(folder, "cop.json"), "w") as f:
        json.dump(doc, f)


def message_list(size, make):
    items, total, i = [], 0, 0
    while total < size:
        item = make(i)
        total += len(json.dumps(item)) + 2
        items.append(item)
        i += 1
    return items


def cline_document(home, size, content_chars):
    task = os.path.join(home, ".config", "Code", "User", "globalStorage", "saoudrizwan.claude-dev", "tasks",
                        "1777073160794")
    os.makedirs(task, exist_ok=True)
    turns = message_list(size, lambda i: {"role": "user" if i % 2 == 0 else "assistant", "ts": 1777073160794 + i,
                                          "content": [{"type": "text", "text": text(content_chars, i)}]})
    with open(os.path.join(task, "api_conversation_history.json"), "w") as f:
        json.dump(turns, f)


def continue_document(home, size, content_chars):
    folder = os.path.join(home, ".continue", "sessions")
    os.makedirs(folder, exist_ok=True)
    history = message_list(size, lambda i: {"message": {"role": "user" if i % 2 == 0 else "assistant",
                                                        "content": text(content_chars, i)},
                                            "contextItems": []})
    doc = {"sessionId": "cont", "title": "big", "workspaceDirectory": "file:///w/cont", "history": history}
    with open(os.path.join(folder, "cont.json"), "w") as f:
        json.dump(doc, f)


def gemini_older(home, size, content_chars, name):
    project = os.path.join(home, ".gemini", "tmp", "proj")
    os.makedirs(project, exist_ok=True)
    if name == "logs.json":
        doc = message_list(size, lambda i: {"sessionId": "s%d" % (i % 3), "messageId": i, "type": "user",
                                            "message": text(content_chars, i),
                                            "timestamp": "2025-06-01T10:00:00Z"})
    else:
        doc = message_list(size, lambda i: {"role": "user" if i % 2 == 0 else "model",
                                            "parts": [{"text": text(content_chars, i)}]})
    with open(os.path.join(project, name), "w") as f:
        json.dump(doc, f)


def claude_line(home, size, dense):
    folder = os.path.join(home, ".claude", "projects", "-w")
    os.makedirs(folder, exist_ok=True)
    if dense:
        parts, total, i = [], 0, 0
        while total < size:
            parts.append({"type": "text", "text": "w%d" % (i % 1000)})
            total += 32
            i += 1
        content = parts
    else:
        content = [{"type": "tool_result", "tool_use_id": "t1", "content": text(size, 1)}]
    rows = [
        {"sessionId": "s1", "cwd": "/w", "type": "user", "uuid": "u1", "timestamp": "2025-01-01T00:00:01Z",
         "message": {"role": "user", "content": "large record bench"}},
        {"sessionId": "s1", "cwd": "/w", "type": "user", "uuid": "u2", "timestamp": "2025-01-01T00:00:02Z",
         "message": {"role": "user", "content": content}},
    ]
    with open(os.path.join(folder, "s1.jsonl"), "w") as f:
        for row in rows:
            f.write(json.dumps(row) + "\n")


def zed_store(home, blob_rows):
    folder = os.path.join(home, ".local", "share", "zed", "threads")
    os.makedirs(folder, exist_ok=True)
    db = sqlite3.connect(os.path.join(folder, "threads.db"))
    db.execute("create table threads (id text primary key, summary text, updated_at text, data_type text, "
               "data blob, folder_paths text)")
    for i, (kind, data) in enumerate(blob_rows):
        db.execute("insert into threads values (?, ?, ?, ?, ?, ?)",
                   ("T-%d" % i, "thread %d" % i, "2025-09-01T10:00:%02dZ" % i, kind, data, "/w/zed"))
    db.commit()
    db.close()


def zstd_bytes(data):
    return subprocess.run(["zstd", "-9", "-c", "-q"], input=data, stdout=subprocess.PIPE, check=True).stdout


def zed_thread(size, content_chars):
    messages, total, i = [], 0, 0
    while total < size:
        m = {"User": {"id": "u%d" % i, "content": [{"Text": text(content_chars, i)}]}}
        total += len(json.dumps(m)) + 1
        messages.append(m)
        i += 1
    return json.dumps({"title": "big", "messages": messages}).encode()


def main():
    home, shape = sys.argv[1], sys.argv[2]
    os.makedirs(home, exist_ok=True)
    if shape == "json-doc":
        gemini_document(home, 40 * MB, 2000)
    elif shape == "json-doc-dense":
        gemini_document(home, 40 * MB, 30)
    elif shape == "copilot-doc-dense":
        copilot_document(home, 40 * MB, 20)
    elif shape == "cline-doc-dense":
        cline_document(home, 40 * MB, 20)
    elif shape == "continue-doc-dense":
        continue_document(home, 40 * MB, 20)
    elif shape == "gemini-logs-dense":
        gemini_older(home, 40 * MB, 20, "logs.json")
    elif shape == "gemini-checkpoint-dense":
        gemini_older(home, 40 * MB, 20, "checkpoint-big.json")
    elif shape == "jsonl-line":
        claude_line(home, 20 * MB, dense=False)
    elif shape == "jsonl-line-dense":
        claude_line(home, 20 * MB, dense=True)
    elif shape == "db-column":
        good = zed_thread(1000, 50)
        zed_store(home, [("json", zed_thread(20 * MB, 2000)), ("json", good)])
    elif shape == "zed-bomb":
        good = zstd_bytes(zed_thread(1000, 50))
        # 500 MB of one small message again and again, fed to zstd in pieces.
        message = b'{"User": {"id": "", "content": [{"Text": "a"}]}},'
        piece = message * (MB // len(message))
        zstd = subprocess.Popen(["zstd", "-9", "-c", "-q"], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        import threading
        out = []
        reader = threading.Thread(target=lambda: out.append(zstd.stdout.read()))
        reader.start()
        zstd.stdin.write(b'{"messages": [')
        for _ in range(500):
            zstd.stdin.write(piece)
        zstd.stdin.write(message[:-1] + b"]}")
        zstd.stdin.close()
        reader.join()
        zstd.wait()
        small = out[0]
        zeros = subprocess.run("head -c 4G /dev/zero | zstd -3 -q -c", shell=True, stdout=subprocess.PIPE,
                               check=True).stdout
        zed_store(home, [("zstd", good), ("zstd", small), ("zstd", zeros), ("zstd", good)])
    else:
        sys.exit("unknown shape " + shape)


if __name__ == "__main__":
    main()
