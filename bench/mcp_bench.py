#!/usr/bin/env python3
"""Times wendlow-mcp against `wendlow search --json` on one index.

  bench/mcp_bench.py --db INDEX [--build build] [--queries bench/search_queries.json]
                     [--starts 5] [--first-query QUERY] [--every 1]

1. Start-up to first answer: a fresh server answers initialize and one search
   (--first-query, default the first query of the file); --starts times.
2. Per-query latency: one server answers a search tools/call for every
   --every'th query of the file, and for the same query
   `wendlow --db INDEX search --json QUERY` runs as its own process right
   after it, so that both meet the same load. Both use the default limit of 10.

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
          f"max {max(ms):.1f} ms; cpu (user+sys) total {cpu:.2f} s, {cpu / len(ms) * 1000:.1f} ms per call",
          flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--db", required=True)
    parser.add_argument("--build", default="build")
    parser.add_argument("--queries", default=os.path.join(os.path.dirname(__file__), "search_queries.json"))
    parser.add_argument("--starts", type=int, default=5)
    parser.add_argument("--first-query")
    parser.add_argument("--every", type=int, default=1)
    args = parser.parse_args()

    queries = [q for case in json.load(open(args.queries)) for q in case.get("queries", [])]
    first_query = args.first_query or queries[0]
    queries = queries[:: args.every]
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
        server.search(first_query)
        walls.append(time.monotonic() - started)
        server.close()
    summary("start-up to first answer (initialize + one search)", walls, children_cpu() - cpu_before)

    server = Server(server_binary, args.db, env)
    server.initialize()
    server_walls, cli_walls, server_cpu, cli_cpu = [], [], 0.0, 0.0
    mismatches = 0
    for query in queries:
        started = time.monotonic()
        answer = server.search(query)
        server_walls.append(time.monotonic() - started)
        cpu_before = children_cpu()
        started = time.monotonic()
        out = subprocess.run([cli_binary, "--db", args.db, "search", "--json", *query.split()], env=env,
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, check=True).stdout
        cli_walls.append(time.monotonic() - started)
        cli_cpu += children_cpu() - cpu_before
        expected = [json.loads(line)["result_id"] for line in out.decode().splitlines()]
        mismatches += expected != [result["result_id"] for result in answer]
    cpu_before = children_cpu()
    server.close()
    # The server's CPU time is known only once it has ended, so it includes
    # its start-up and initialize.
    server_cpu = children_cpu() - cpu_before
    summary("search tool, one server (cpu includes its start-up)", server_walls, server_cpu)
    summary("wendlow search --json, one process per query", cli_walls, cli_cpu)
    print(f"queries whose result ids differ between the two: {mismatches}")
    shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
