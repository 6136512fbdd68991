#!/usr/bin/env python3
"""Drives `wendlow pick` through a pseudo-terminal the way a person types.

Keystrokes are drawn from real queries (bench/search_queries.json): each query
is typed one character at a time, then cleared with Ctrl-U, until the wanted
number of keystrokes is reached. After each key the driver waits until the
picker has drawn the list answering that key (or `--gap-ms`, whichever is
later), then sends the next one.

Timing comes from the picker's own trace (WENDLOW_PICK_TRACE: a line per key
read and per screen drawn, on the monotonic clock the driver also reads), so
a key's latency is wall time from the driver writing it to the terminal to
the picker having drawn the list for it; the processor time of each key's
search (on the search thread's clock) is reported beside it, since on a
shared machine wall time mostly measures the other processes. Start-up is measured from the fork to
the first screen and to the first screen with results. Peak memory and CPU
time come from the child's rusage.

    bench/pick_bench.py --binary build-rel/wendlow --db COPY.db --home HOME

Never point --db at an index you care about: the picker may refresh it.
"""

import argparse
import fcntl
import json
import os
import pty
import random
import select
import struct
import sys
import tempfile
import termios
import time


def keystrokes(queries_path, count, seed):
    cases = json.load(open(queries_path))
    queries = [q for case in cases for q in case["queries"]]
    rng = random.Random(seed)
    keys = []
    while len(keys) < count:
        query = rng.choice(queries)
        for ch in query:
            keys.append(ch)
        keys.append("\x15")  # Ctrl-U
    return keys[:count]


class Trace:
    def __init__(self, path):
        self.path = path
        self.offset = 0
        self.draws = []  # (seconds, shown, newest, process processor ms)
        self.search_cpu_ms = {}  # generation -> processor time of its search
        self.partial = ""

    def poll(self):
        try:
            with open(self.path) as f:
                f.seek(self.offset)
                data = f.read()
                self.offset = f.tell()
        except FileNotFoundError:
            return
        data = self.partial + data
        lines = data.split("\n")
        self.partial = lines.pop()
        for line in lines:
            parts = line.split()
            if parts and parts[0] == "draw":
                self.draws.append((int(parts[1]) / 1e6, int(parts[2]), int(parts[3]), int(parts[4]) / 1000.0))
            elif parts and parts[0] == "answer":
                self.search_cpu_ms[int(parts[2])] = int(parts[4]) / 1000.0

    def wait(self, predicate, timeout, drain):
        deadline = time.monotonic() + timeout
        while True:
            self.poll()
            for draw in self.draws:
                if predicate(draw):
                    return draw
            if time.monotonic() > deadline:
                return None
            drain(0.002)


def percentile(values, p):
    ordered = sorted(values)
    if not ordered:
        return float("nan")
    k = max(0, min(len(ordered) - 1, int(round(p / 100.0 * len(ordered) + 0.5)) - 1))
    return ordered[k]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--binary", required=True)
    parser.add_argument("--db", required=True)
    parser.add_argument("--home", required=True)
    parser.add_argument("--queries", default=os.path.join(os.path.dirname(__file__), "search_queries.json"))
    parser.add_argument("--keys", type=int, default=200)
    parser.add_argument("--gap-ms", type=float, default=120.0)
    parser.add_argument("--columns", type=int, default=120)
    parser.add_argument("--rows", type=int, default=40)
    parser.add_argument("--seed", type=int, default=23)
    parser.add_argument("--json", action="store_true")
    parser.add_argument("--show-slowest", type=int, default=0, help="list the N slowest keys with their query")
    args = parser.parse_args()

    scratch = tempfile.mkdtemp(prefix="pick-bench-")
    trace_path = os.path.join(scratch, "trace.txt")
    env = {
        "PATH": "/usr/bin:/bin",
        "HOME": scratch,
        "XDG_DATA_HOME": os.path.join(scratch, "data"),
        "XDG_CONFIG_HOME": os.path.join(scratch, "config"),
        "TERM": "xterm-256color",
        "LANG": "C.UTF-8",
        "WENDLOW_PICK_TRACE": trace_path,
    }
    keys = keystrokes(args.queries, args.keys, args.seed)

    started = time.monotonic()
    pid, master = pty.fork()
    if pid == 0:
        os.execve(args.binary, [args.binary, "--db", args.db, "pick", "--home", args.home], env)
    fcntl.ioctl(master, termios.TIOCSWINSZ, struct.pack("HHHH", args.rows, args.columns, 0, 0))

    def drain(wait):
        ready, _, _ = select.select([master], [], [], wait)
        if ready:
            try:
                os.read(master, 1 << 16)
            except OSError:
                pass

    trace = Trace(trace_path)
    first = trace.wait(lambda d: True, 30, drain)
    ready = trace.wait(lambda d: d[1] == d[2] and d[1] >= 1, 30, drain)
    if first is None or ready is None:
        sys.exit("the picker never drew its first screen")

    latencies = []
    slowest = []  # (ms, query after the key)
    key_generations = []
    missed = 0
    text = ""
    for key in keys:
        changes = key != "\x15" or text != ""
        text = "" if key == "\x15" else text + key
        sent = time.monotonic()
        os.write(master, key.encode())
        if changes:
            # The screen drawn right after the key names the search it posted.
            posted = trace.wait(lambda d: d[0] >= sent, 5, drain)
            want = posted[2] if posted else None
            answered = want and trace.wait(lambda d, w=want: d[1] >= w and d[0] >= sent, 5, drain)
            if not answered:
                missed += 1
            else:
                latencies.append((answered[0] - sent) * 1000.0)
                slowest.append((latencies[-1], text))
                key_generations.append(want)
        rest = args.gap_ms / 1000.0 - (time.monotonic() - sent)
        while rest > 0:
            drain(rest)
            rest = args.gap_ms / 1000.0 - (time.monotonic() - sent)

    os.write(master, b"\x1b")
    deadline = time.monotonic() + 10
    status = None
    while time.monotonic() < deadline:
        drain(0.01)
        done, wait_status, usage = os.wait4(pid, os.WNOHANG)
        if done == pid:
            status = os.waitstatus_to_exitcode(wait_status)
            break
    if status is None:
        os.kill(pid, 9)
        sys.exit("the picker did not quit")

    trace.poll()
    search_cpu = [trace.search_cpu_ms[g] for g in key_generations if g in trace.search_cpu_ms]
    result = {
        "keystrokes": len(keys),
        "answered": len(latencies),
        "missed": missed,
        "key_to_list_ms_p50": round(percentile(latencies, 50), 2),
        "key_to_list_ms_p95": round(percentile(latencies, 95), 2),
        "key_to_list_ms_max": round(max(latencies), 2) if latencies else None,
        "search_cpu_ms_p50": round(percentile(search_cpu, 50), 2),
        "search_cpu_ms_p95": round(percentile(search_cpu, 95), 2),
        "start_to_first_screen_ms": round((first[0] - started) * 1000.0, 2),
        "start_to_first_results_ms": round((ready[0] - started) * 1000.0, 2),
        "first_screen_cpu_ms": round(first[3], 2),
        "first_results_cpu_ms": round(ready[3], 2),
        "peak_rss_mb": round(usage.ru_maxrss / 1024.0, 1),
        "cpu_seconds": round(usage.ru_utime + usage.ru_stime, 2),
        "exit_status": status,
    }
    if args.show_slowest:
        for ms, query in sorted(slowest, reverse=True)[: args.show_slowest]:
            print(f"slow: {ms:8.1f} ms  {query!r}", file=sys.stderr)
    if args.json:
        print(json.dumps(result))
    else:
        for k, v in result.items():
            print(f"{k}: {v}")


if __name__ == "__main__":
    main()
