#!/usr/bin/env python3
"""Times wendlow-mcp against `wendlow search --json` on one index.

  bench/mcp_bench.py --db INDEX [--build build] [--queries bench/search_queries.json] [--starts 5]

1. Start-up to first answer: a fresh server answers initialize and one search
   (the first query of the file); repeated --starts times.
2. Per-query latency: one server answers a search tools/call for every query
   of the file; then `wendlow --db INDEX search --json QUERY` runs once per
   query as its own process. Both use the default limit of 10.

Wall times come from a monotonic clock around each answer or process; CPU
time (user + sys) from the operating system's accounting of the finished
child processes. HOME and the XDG folders point to a temporary directory, so
the machine's own home is never read. Pass a copy of an index: the server may
create its folder, and nothing here should share an index with a refresh.
"""

import argparse
import json
import os
import resource
import shutil
import statistics
import subprocess
import tempfile
import time


def children_cpu():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def percentile(values, fraction):
    ordered = sorted(values)
    index = min(len(ordered) - 1, max(0, int(round(fraction * (len(ordered) - 1)))))
    return ordered[index]


class Server:
    def __init__(self, binary, db, env):
        self.process = subprocess.Popen([binary, "--db", db], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL, env=env)
        self.next_id = 0

    def request(self, method, params):
        self.next_id += 1
        message = {"jsonrpc": "2.0", "id": self.next_id, "method": method, "params": params}
        self.process.stdin.write((json.dumps(message) + "\n").encode())
        self.process.stdin.flush()
        reply = json.loads(self.process.stdout.readline())
        assert reply.get("id") == self.next_id, reply
        assert "result" in reply, reply
        return reply["result"]

    def notify(self, method):
        self.process.stdin.write((json.dumps({"jsonrpc": "2.0", "method": method}) + "\n").encode())
        self.process.stdin.flush()

    def initialize(self):
        self.request("initialize", {"protocolVersion": "2025-06-18", "capabilities": {},
                                    "clientInfo": {"name": "mcp_bench", "version": "1"}})
        self.notify("notifications/initialized")

    def search(self, query):
        result = self.request("tools/call", {"name": "search", "arguments": {"query": query}})
        assert not result["isError"], result
        return result["structuredContent"]["results"]

    def close(self):
        self.process.stdin.close()
        self.process.wait()


def summary(label, walls, cpu):
    ms = [w * 1000 for w in walls]
    print(f"{label}: n={len(ms)} wall p50 {statistics.median(ms):.1f} ms, p95 {percentile(ms, 0.95):.1f} ms, "
          f"max {max(ms):.1f} ms; cpu (user+sys) total {cpu:.2f} s, {cpu / len(ms) * 1000:.1f} ms per call")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--db", required=True)
    parser.add_argument("--build", default="build")
    parser.add_argument("--queries", default=os.path.join(os.path.dirname(__file__), "search_queries.json"))
    parser.add_argument("--starts", type=int, default=5)
    args = parser.parse_args()

    queries = [q for case in json.load(open(args.queries)) for q in case.get("queries", [])]
    scratch = tempfile.mkdtemp(prefix="mcp_bench-")
    env = dict(os.environ, HOME=os.path.join(scratch, "home"), XDG_DATA_HOME=os.path.join(scratch, "data"),
               XDG_CONFIG_HOME=os.path.join(scratch, "config"))
    os.makedirs(env["HOME"], exist_ok=True)
    server_binary = os.path.join(args.build, "wendlow-mcp")
    cli_binary = os.path.join(args.build, "wendlow")

    walls = []
    cpu_before = children_cpu()
    for _ in range(args.starts):
        started = time.monotonic()
        server = Server(server_binary, args.db, env)
        server.initialize()
        server.search(queries[0])
        walls.append(time.monotonic() - started)
        server.close()
    summary("start-up to first answer (initialize + one search)", walls, children_cpu() - cpu_before)

    server = Server(server_binary, args.db, env)
    server.initialize()
    walls = []
    answers = []
    cpu_before = children_cpu()
    for query in queries:
        started = time.monotonic()
        answers.append(server.search(query))
        walls.append(time.monotonic() - started)
    server.close()
    summary("search tool, one server", walls, children_cpu() - cpu_before)

    walls = []
    mismatches = 0
    cpu_before = children_cpu()
    for query, answer in zip(queries, answers):
        started = time.monotonic()
        out = subprocess.run([cli_binary, "--db", args.db, "search", "--json", *query.split()], env=env,
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, check=True).stdout
        walls.append(time.monotonic() - started)
        expected = [json.loads(line)["result_id"] for line in out.decode().splitlines()]
        mismatches += expected != [result["result_id"] for result in answer]
    summary("wendlow search --json, one process per query", walls, children_cpu() - cpu_before)
    print(f"queries whose result ids differ between the two: {mismatches}")
    shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
