#!/usr/bin/env python3
"""First screens of reading a session at a terminal, timed through a
pseudo-terminal (80x24) as a person would see them, whole process:

  show  `wendlow show ID` with the default pager (less -R): from the fork to
        the first screen on the terminal (the heading of message --until
        drawn), then q.
  pick  `wendlow pick` (no query: the recent list), then Ctrl-O on the first
        session: from the key reaching the picker to the conversation view
        drawn, on the picker's own trace clock (WENDLOW_PICK_TRACE).

    bench/read_sessions_terminal.py --binary build/wendlow --db COPY.db --home HOME --id ID [--runs 5]

Wall seconds throughout. Never point --db at an index you care about.
"""

import argparse
import fcntl
import os
import pty
import select
import signal
import statistics
import struct
import tempfile
import termios
import time


def spawn(argv, env):
    pid, fd = pty.fork()
    if pid == 0:
        os.execve(argv[0], argv, env)
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 80, 0, 0))
    return pid, fd


def read_until(fd, wanted, timeout, seen=b""):
    end = time.monotonic() + timeout
    while wanted not in seen:
        left = end - time.monotonic()
        if left <= 0:
            raise TimeoutError("no %r in %r" % (wanted, seen[-300:]))
        ready, _, _ = select.select([fd], [], [], left)
        if ready:
            try:
                chunk = os.read(fd, 65536)
            except OSError:
                break
            if not chunk:
                break
            seen += chunk
    return seen


def finish(pid, fd):
    try:
        os.kill(pid, signal.SIGTERM)
    except ProcessLookupError:
        pass
    os.waitpid(pid, 0)
    os.close(fd)


def show_once(args, env):
    start = time.monotonic()
    pid, fd = spawn([args.binary, "--db", args.db, "show", args.id], env)
    read_until(fd, ("[%d] " % args.until).encode(), 30)
    took = time.monotonic() - start
    os.write(fd, b"q")
    finish(pid, fd)
    return took


def trace_lines(path):
    with open(path) as f:
        return [line.split() for line in f]


def pick_once(args, env):
    trace = tempfile.NamedTemporaryFile(delete=False).name
    env = dict(env, WENDLOW_PICK_TRACE=trace)
    pid, fd = spawn([args.binary, "--db", args.db, "pick", "--home", args.home], env)
    end = time.monotonic() + 60
    while time.monotonic() < end:  # the first answer on screen
        if any(l[0] == "draw" and l[2] != "0" and l[2] == l[3] for l in trace_lines(trace)):
            break
        try:
            os.read(fd, 65536)
        except OSError:
            pass
        time.sleep(0.01)
    keys_before = sum(1 for l in trace_lines(trace) if l[0] == "key")
    os.write(fd, b"\x0f")  # Ctrl-O
    view = None
    while time.monotonic() < end and view is None:
        lines = trace_lines(trace)
        keys = [int(l[1]) for l in lines if l[0] == "key"]
        views = [int(l[1]) for l in lines if l[0] == "view"]
        if len(keys) > keys_before and views:
            view = (views[0] - keys[keys_before]) / 1e6
        try:
            os.read(fd, 65536)
        except OSError:
            pass
        time.sleep(0.005)
    os.write(fd, b"\x1b")
    time.sleep(0.05)
    os.write(fd, b"\x03")
    finish(pid, fd)
    os.unlink(trace)
    return view


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--db", required=True)
    parser.add_argument("--home", required=True)
    parser.add_argument("--id", required=True)
    parser.add_argument("--until", type=int, default=3, help="message whose heading ends the first screen")
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    scratch = tempfile.mkdtemp()
    env = {"PATH": "/usr/bin:/bin", "TERM": "xterm-256color", "LANG": "C.UTF-8", "HOME": args.home,
           "XDG_DATA_HOME": os.path.join(scratch, "data"), "XDG_CONFIG_HOME": os.path.join(scratch, "config")}
    for name, run in (("show first screen", show_once), ("pick view first screen", pick_once)):
        runs = [run(args, env) for _ in range(args.runs)]
        print("%-24s median %.1f ms  (min %.1f, max %.1f, %d runs, wall)" %
              (name, statistics.median(runs) * 1e3, min(runs) * 1e3, max(runs) * 1e3, len(runs)))


if __name__ == "__main__":
    main()
