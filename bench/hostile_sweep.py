#!/usr/bin/env python3
"""Damaged copies of the real samples of the newer stores, refreshed against
the index of the undamaged ones, each case sorted into one class.

    bench/hostile_sweep.py BIN [--samples DIR] [--only SOURCE,...] [--quick]
                           [--faults] [--timeout SECONDS]

For each store the samples are laid out in a scratch home where the agent
keeps them and refreshed once (rows R0). Then one damage at a time is made in
that home: cuts at many byte offsets (inside a line, at line ends, inside a
UTF-8 sequence), a value of another type at each field a line or document
holds, a line of garbage, a huge line, an empty file, the file replaced by a
folder or a pipe; for databases damaged pages, the -wal of another database,
a wrong type in each column and a store locked by another process. Each case
is refreshed against a copy of the R0 index and sorted:

  read     no error line, and every row of the reference (the same home with
           the damaged unit -- line, array element, event file, table row --
           left out) is there
  error    exactly one error line, naming the damaged file, and the index
           holds what it held before (R0)
  lost     rows gone without an error line, an error line while the
           file's rows were dropped, or one value of another type emptying a
           file of several messages without a word (a fault)
  crash    a status other than 0, a signal, a hang past the timeout, stderr
           other than error lines, or more than one line for a file (a fault)
  wrote    anything in the scratch home changed by the refresh (a fault)

The table is printed as one row of counts per store (cursor-agent-jsonl is
Cursor's agent read from a .jsonl with no .txt beside it); --faults also
lists each faulty case, --verbose every case as it runs. The status is 1 when
any case is a fault. Under the sanitizer build (ASAN_OPTIONS=detect_leaks=1,
--quick --timeout 120) a report on stderr sorts its case as a crash. The samples are read from $WENDLOW_REAL_SAMPLES (or --samples)
and never leave the scratch folder, which is deleted at the end.
"""

import argparse
import collections
import hashlib
import json
import os
import random
import re
import shutil
import sqlite3
import stat
import subprocess
import sys
import tempfile
import time

TIMEOUT = 30

OPENCLAW_SUB = "68ac811b-2390-42e8-9760-eaa59ccf5c99"
OPENCLAW_RESET = "bc462b51-cb3c-4b32-be3d-7fc284cee405.jsonl.reset.2026-03-09T07-41-35.557Z"
CURSOR_CHAT = "10ce04b3-ba6a-44fd-b074-b6ef12daade4"
AG_CLI = "82084ec2-09ba-42bd-8aef-93492f96a3f9"
AG_IDE = "d493099f-783d-4b86-9462-011f05b21b68"
CODEX_ID = "019b06aa-d59e-79a1-8d46-96c7c5dd63ca"
OPENHANDS = "2bc22dd3cd194e7f95c02dd03fa796c9"
VS_USER = ".config/Code/User/"

# source -> [(sample, place in the home, kind)]; kind: jsonl, json, text,
# sqlite, zst, dir (a folder copied whole)
LAYOUT = {
    "openclaw": [
        ("openclaw/cat-tj.%s.jsonl" % OPENCLAW_SUB, ".openclaw/agents/main/sessions/%s.jsonl" % OPENCLAW_SUB, "jsonl"),
        ("openclaw/cat-tj.gabriel." + OPENCLAW_RESET, ".openclaw/agents/gabriel/sessions/" + OPENCLAW_RESET, "jsonl"),
        ("openclaw/cat-tj.sessions.subset.json", ".openclaw/agents/main/sessions/sessions.json", "json"),
    ],
    "vibe": [
        ("vibe/primo.session_20251223_080253_17ae87e6.json", ".vibe/logs/session/session_20251223_080253_17ae87e6.json", "json"),
        ("vibe/primo.session_20251228_105631_f1bbcd50.json", ".vibe/logs/session/session_20251228_105631_f1bbcd50.json", "json"),
    ],
    "cursor-agent": [
        ("cursor-agent/personal-config.%s.txt" % CURSOR_CHAT,
         ".cursor/projects/Users-speedybee-Documents-dev-personal-config/agent-transcripts/%s.txt" % CURSOR_CHAT, "text"),
        ("cursor-agent/azas.home-ubuntu.41c1c37e-7952-4fc4-aa62-375561c2f1bf.txt",
         ".cursor/projects/home-ubuntu/agent-transcripts/41c1c37e-7952-4fc4-aa62-375561c2f1bf.txt", "text"),
    ],
    "cursor-agent-jsonl": [
        ("cursor-agent/personal-config.%s.jsonl" % CURSOR_CHAT,
         ".cursor/projects/Users-speedybee-Documents-dev-personal-config/agent-transcripts/%s.jsonl" % CURSOR_CHAT, "jsonl"),
    ],
    "vscode-copilot": [
        ("vscode-copilot-chat/git-ai.copilot_session_simple.json",
         VS_USER + "workspaceStorage/ws1/chatSessions/331fed7f-cfd6-409c-8502-06a56322b636.json", "json"),
        ("vscode-copilot-chat/git-ai.copilot_session_multiline.jsonl",
         VS_USER + "globalStorage/emptyWindowChatSessions/7de89a80-6d93-43e7-be0a-0a9afe980198.jsonl", "jsonl"),
        ("vscode-copilot-chat/git-ai.copilot_vscode_event_stream.jsonl",
         VS_USER + "workspaceStorage/ws2/GitHub.copilot-chat/transcripts/5fcddc54-3ba1-4fc4-88ac-86bd2ce74c19.jsonl", "jsonl"),
    ],
    "hermes": [
        ("hermes/ocarcampos.state.db", ".hermes/state.db", "sqlite"),
        ("hermes/ocarcampos.session_20260403_000943_a550aa.json", ".hermes/sessions/session_20260403_000943_a550aa.json", "json"),
        ("hermes/ocarcampos.20260411_105954_d895618f.jsonl", ".hermes/sessions/20260411_105954_d895618f.jsonl", "jsonl"),
        ("hermes/ocarcampos.sessions.json", ".hermes/sessions/sessions.json", "json"),
    ],
    "openhands": [
        ("openhands/sheepvibes.sessions/" + OPENHANDS, ".openhands/sessions/" + OPENHANDS, "dir"),
    ],
    "antigravity": [
        ("antigravity/anarchy-database-client.82084ec2.transcript_full.first347.jsonl",
         ".gemini/antigravity-cli/brain/%s/.system_generated/logs/transcript_full.jsonl" % AG_CLI, "jsonl"),
        ("antigravity/investing-math.brain-d493099f.transcript_full.jsonl",
         ".gemini/antigravity/brain/%s/.system_generated/logs/transcript_full.jsonl" % AG_IDE, "jsonl"),
        ("antigravity/investing-math.brain-d493099f.transcript.jsonl",
         ".gemini/antigravity/brain/%s/.system_generated/logs/transcript.jsonl" % AG_IDE, "jsonl"),
    ],
    "windsurf": [
        ("windsurf/git-ai.windsurf-session-simple.jsonl", ".windsurf/transcripts/trajectory-1.jsonl", "jsonl"),
    ],
    "codex": [
        ("codex/rollout-2025-12-10-%s.extracted.jsonl" % CODEX_ID,
         ".codex/archived_sessions/rollout-2025-12-10-%s.jsonl" % CODEX_ID, "jsonl"),
        ("codex/codex-session-simple.jsonl",
         ".codex/archived_sessions/rollout-2025-11-01-11111111-2222-3333-4444-555555555555.jsonl.zst", "zst"),
    ],
}
# The source name given to --source for each layout.
SOURCE_OF = {"cursor-agent-jsonl": "cursor-agent"}
EXTRA_FILES = {
    "vscode-copilot": {
        VS_USER + "workspaceStorage/ws1/workspace.json": '{"folder": "file:///Users/svarlamov/projects/testing-git"}',
        VS_USER + "workspaceStorage/ws2/workspace.json": '{"folder": "file:///Users/test/project"}',
    },
}

OTHER_TYPES = ["\"wrong\"", "7", "{}", "[]", "null", "[{\"type\": 9}]"]


def kind_of(value):
    if isinstance(value, bool):
        return "bool"
    return {str: "string", int: "number", float: "number", dict: "object", list: "array",
            type(None): "null"}[type(value)]


def replacements(value):
    """Values of other types for value; a list gets a list of one odd item too."""
    mine = kind_of(value)
    out = []
    for text in OTHER_TYPES:
        other = json.loads(text)
        if kind_of(other) != mine or (mine == "array" and text.startswith("[{") and other != value):
            out.append(other)
    return out


def json_paths(value, prefix=(), depth=0, limit=6):
    """Every (path, value) below value, the first four items of each list."""
    if depth > limit:
        return
    if isinstance(value, dict):
        for key, child in value.items():
            yield prefix + (key,), child
            yield from json_paths(child, prefix + (key,), depth + 1, limit)
    elif isinstance(value, list):
        for index, child in enumerate(value[:4]):
            yield prefix + (index,), child
            yield from json_paths(child, prefix + (index,), depth + 1, limit)


def set_at(doc, path, value):
    node = doc
    for step in path[:-1]:
        node = node[step]
    node[path[-1]] = value


def drop_unit(doc, path):
    """doc without the nearest array element holding path (None: no array)."""
    for cut in range(len(path) - 1, -1, -1):
        if isinstance(path[cut], int):
            node = doc
            for step in path[:cut]:
                node = node[step]
            del node[path[cut]]
            return doc
    return None


class Home:
    def __init__(self, root, samples, layout_name):
        self.root = root
        self.home = os.path.join(root, "home")
        self.name = layout_name
        self.layout = LAYOUT[layout_name]
        self.source = SOURCE_OF.get(layout_name, layout_name)
        self.samples = samples
        self.env = dict(os.environ)
        self.env.update(HOME=self.home, XDG_DATA_HOME=os.path.join(root, "data"),
                        XDG_CONFIG_HOME=os.path.join(root, "config"), TMPDIR=os.path.join(root, "tmp"))
        for name in ("CODEX_HOME", "APPDATA", "LOCALAPPDATA", "HERMES_HOME", "OPENCLAW_STATE_DIR",
                     "VIBE_HOME", "OPENHANDS_HOME", "CURSOR_CONFIG_DIR"):
            self.env.pop(name, None)
        for folder in ("data", "config", "tmp"):
            os.makedirs(os.path.join(root, folder), exist_ok=True)
        self.lay_out()

    def lay_out(self):
        if os.path.exists(self.home):
            shutil.rmtree(self.home)
        os.makedirs(self.home)
        for sample, place, kind in self.layout:
            target = os.path.join(self.home, place)
            os.makedirs(os.path.dirname(target), exist_ok=True)
            source = os.path.join(self.samples, sample)
            if kind == "dir":
                shutil.copytree(source, target)
            elif kind == "zst":
                subprocess.run(["zstd", "-q", "-o", target, source], check=True)
            elif kind == "sqlite":
                shutil.copyfile(source, target)
            else:
                shutil.copyfile(source, target)
        for place, text in EXTRA_FILES.get(self.source, {}).items():
            target = os.path.join(self.home, place)
            os.makedirs(os.path.dirname(target), exist_ok=True)
            with open(target, "w") as out:
                out.write(text)
        # One fixed time for every file, so that a restored copy is unchanged.
        for folder, dirs, files in os.walk(self.home):
            for name in files:
                os.utime(os.path.join(folder, name), (1700000000, 1700000000))

    def digest(self):
        h = hashlib.sha256()
        for folder, dirs, files in sorted(os.walk(self.home)):
            dirs.sort()
            for name in sorted(dirs + files):
                path = os.path.join(folder, name)
                st = os.lstat(path)
                h.update(("%s %o %d %d\n" % (os.path.relpath(path, self.home), st.st_mode, st.st_size,
                                             st.st_mtime_ns)).encode())
                if stat.S_ISREG(st.st_mode):
                    with open(path, "rb") as f:
                        h.update(hashlib.sha256(f.read()).digest())
        return h.hexdigest()


def refresh(bin_path, home, db, timeout):
    started = time.monotonic()
    try:
        done = subprocess.run([bin_path, "--db", db, "refresh", "--home", home.home, "--source", home.source],
                              env=home.env, capture_output=True, timeout=timeout, stdin=subprocess.DEVNULL)
        return done.returncode, done.stdout.decode("utf-8", "replace"), done.stderr.decode("utf-8", "replace"), \
            time.monotonic() - started
    except subprocess.TimeoutExpired:
        return "hang", "", "", timeout


def file_rows(db, victim):
    """Rows the index holds of the file at victim (or of the folder holding it,
    for a store whose indexed file is a folder)."""
    if not os.path.exists(db):
        return 0
    con = sqlite3.connect("file:%s?mode=ro" % db, uri=True)
    try:
        return sum(1 for (path,) in con.execute("select path from messages")
                   if path == victim or victim.startswith(path + "/"))
    finally:
        con.close()


def texts(db):
    if not os.path.exists(db):
        return collections.Counter()
    con = sqlite3.connect("file:%s?mode=ro" % db, uri=True)
    try:
        return collections.Counter(r[0] for r in con.execute("select text from messages"))
    finally:
        con.close()


class Sweep:
    def __init__(self, args, scratch):
        self.args = args
        self.scratch = scratch
        self.rows = []  # (source, case, class, detail)

    def run_source(self, layout_name):
        root = os.path.join(self.scratch, layout_name)
        home = Home(root, self.args.samples, layout_name)
        base_db = os.path.join(root, "base.sqlite")
        status, out, err, _ = refresh(self.args.bin, home, base_db, self.args.timeout)
        if status != 0 or err:
            print("%s: the undamaged refresh failed: %s %s" % (layout_name, status, err), file=sys.stderr)
            return
        r0 = texts(base_db)
        print("%s: R0 %d rows" % (layout_name, sum(r0.values())), file=sys.stderr)
        for case, damage, reference in self.cases(home):
            self.one_case(home, base_db, r0, case, damage, reference)
        shutil.rmtree(root)

    # A case is (name, damage(), reference()): damage changes the home;
    # reference changes it into what a sound reading must at least give
    # (None: the same as R0).
    def cases(self, home):
        rng = random.Random(37)
        for sample, place, kind in home.layout:
            target = os.path.join(home.home, place)
            if kind == "dir":
                events = os.path.join(target, "events")
                names = sorted(os.listdir(events), key=lambda n: int(n.split(".")[0]))
                picks = [names[0], names[1], names[len(names) // 2], names[-1]]
                for name in picks:
                    yield from self.file_cases(home, os.path.join(events, name), "json", rng,
                                               drop_whole=True)
                yield from self.file_cases(home, os.path.join(target, "metadata.json"), "json", rng,
                                           drop_whole=False)
            elif kind == "sqlite":
                yield from self.db_cases(home, target, rng)
            else:
                yield from self.file_cases(home, target, kind, rng, drop_whole=(kind == "json"))

    def file_cases(self, home, target, kind, rng, drop_whole):
        rel = os.path.relpath(target, home.home)
        with open(target, "rb") as f:
            data = f.read()
        quick = self.args.quick

        def write(content):
            def act():
                with open(target, "wb") as f:
                    f.write(content)
                bump(target)
            return act

        def drop_file():
            os.remove(target)

        if kind == "zst":
            for offset in sorted(set([1, 4, len(data) // 3, len(data) // 2, len(data) - 1])):
                yield "%s cut@%d" % (rel, offset), write(data[:offset]), drop_file
            yield "%s empty" % rel, write(b""), drop_file
            yield from self.replaced_cases(home, target, rel)
            return

        line_ends = [m.end() for m in re.finditer(b"\n", data)]
        offsets = set()
        for end in rng.sample(line_ends, min(len(line_ends), 4 if quick else 8)):
            offsets.add(end)
        for _ in range(4 if quick else 12):
            offsets.add(rng.randrange(1, len(data)))
        utf8 = [i for i in range(1, len(data)) if 0x80 <= data[i] < 0xC0 and data[i - 1] >= 0xC0]
        for i in rng.sample(utf8, min(len(utf8), 2 if quick else 4)):
            offsets.add(i)
        offsets.add(len(data) - 1)
        for offset in sorted(offsets):
            cut = data[:offset]
            if kind in ("jsonl", "text"):
                clean = data[:data.rfind(b"\n", 0, offset) + 1]
                yield "%s cut@%d" % (rel, offset), write(cut), write(clean)
            else:
                try:
                    json.loads(cut)
                    reference = None
                except ValueError:
                    reference = drop_file if drop_whole else write(b"{}")
                yield "%s cut@%d" % (rel, offset), write(cut), reference

        yield "%s empty" % rel, write(b""), drop_file if drop_whole else write(b"")
        if kind in ("jsonl", "text"):
            middle = line_ends[len(line_ends) // 2] if line_ends else 0
            yield ("%s garbage-line" % rel,
                   write(data[:middle] + b"}{ not json \x00\xff\xfe [[[\n" + data[middle:]), None)
            yield ("%s huge-line" % rel,
                   write(data[:middle] + b'{"type": "message", "text": "' + b"a" * (24 << 20) + b'"}\n' +
                         data[middle:]), None)
            yield ("%s no-final-newline-binary" % rel, write(data.rstrip(b"\n") + b"\n\x00\x01\x02"), None)
        else:
            yield "%s garbage-after" % rel, write(data + b"\n}{ garbage"), drop_file if drop_whole else None
        if kind == "jsonl":
            yield from self.jsonl_type_cases(target, rel, data, rng, write)
        elif kind == "json":
            yield from self.json_type_cases(target, rel, data, rng, write, drop_whole, drop_file)
        yield from self.replaced_cases(home, target, rel)

    def jsonl_type_cases(self, target, rel, data, rng, write):
        lines = data.split(b"\n")
        chosen = []
        seen_types = set()
        for index, line in enumerate(lines):
            try:
                doc = json.loads(line)
            except ValueError:
                continue
            if not isinstance(doc, dict):
                continue
            shape = (doc.get("type"), doc.get("kind"), doc.get("role"), tuple(sorted(doc.keys()))[:4])
            if shape not in seen_types:
                seen_types.add(shape)
                chosen.append(index)
        limit = 30 if self.args.quick else 120
        candidates = []
        for index in chosen:
            doc = json.loads(lines[index])
            for path, value in json_paths(doc):
                for other in replacements(value):
                    candidates.append((index, path, other))
        rng.shuffle(candidates)
        for index, path, other in candidates[:limit]:
            doc = json.loads(lines[index])
            set_at(doc, path, other)
            damaged = list(lines)
            damaged[index] = json.dumps(doc).encode()
            without = lines[:index] + lines[index + 1:]
            yield ("%s line%d %s=%s" % (rel, index + 1, "/".join(map(str, path)), json.dumps(other)),
                   write(b"\n".join(damaged)), write(b"\n".join(without)))

    def json_type_cases(self, target, rel, data, rng, write, drop_whole, drop_file):
        try:
            doc = json.loads(data)
        except ValueError:
            return
        candidates = []
        for path, value in json_paths(doc):
            for other in replacements(value):
                candidates.append((path, other))
        rng.shuffle(candidates)
        # Every top-level field first: one there can empty the whole file.
        candidates.sort(key=lambda c: len(c[0]) > 1)
        for path, other in candidates[:30 if self.args.quick else 120]:
            damaged = json.loads(data)
            set_at(damaged, path, other)
            without = drop_unit(json.loads(data), path)
            if without is not None:
                reference = write(json.dumps(without).encode())
            elif drop_whole:
                reference = drop_file
            else:
                reference = write(b"{}")
            yield ("%s %s=%s" % (rel, "/".join(map(str, path)), json.dumps(other)),
                   write(json.dumps(damaged).encode()), reference)

    def replaced_cases(self, home, target, rel):
        def folder():
            os.remove(target)
            os.mkdir(target)

        def pipe():
            os.remove(target)
            os.mkfifo(target)

        def gone():
            os.remove(target)
        yield "%s folder" % rel, folder, gone
        yield "%s pipe" % rel, pipe, gone

    def db_cases(self, home, target, rng):
        rel = os.path.relpath(target, home.home)
        with open(target, "rb") as f:
            data = f.read()
        page = int.from_bytes(data[16:18], "big") or 65536
        pages = len(data) // page

        def write(content):
            def act():
                with open(target, "wb") as f:
                    f.write(content)
                bump(target)
            return act

        def gone():
            os.remove(target)

        for offset in sorted(set([100, page, len(data) // 3, len(data) // 2, len(data) - page, len(data) - 1])):
            yield "%s cut@%d" % (rel, offset), write(data[:offset]), gone
        yield "%s empty" % rel, write(b""), gone
        for number in range(1, pages):
            garbage = bytes(rng.randrange(256) for _ in range(page))
            damaged = data[:number * page] + garbage + data[(number + 1) * page:]
            yield "%s page%d-garbage" % (rel, number + 1), write(damaged), None
            zeroed = data[:number * page] + b"\0" * page + data[(number + 1) * page:]
            yield "%s page%d-zeroed" % (rel, number + 1), write(zeroed), None
        yield "%s header-garbage" % rel, write(b"SQLite format 3\0" + b"\xff" * 84 + data[100:]), gone

        def foreign_wal():
            work = os.path.join(home.root, "other")
            os.makedirs(work, exist_ok=True)
            other = os.path.join(work, "other.db")
            con = sqlite3.connect(other)
            con.execute("pragma journal_mode=wal")
            con.execute("pragma wal_autocheckpoint=0")
            con.execute("create table messages (id integer primary key, session_id text, role text, content text)")
            for i in range(200):
                con.execute("insert into messages (session_id, role, content) values ('x', 'user', ?)",
                            ("foreign %d " % i * 20,))
            con.commit()
            shutil.copyfile(other + "-wal", target + "-wal")
            con.close()
            shutil.rmtree(work)
        yield "%s foreign-wal" % rel, foreign_wal, None

        # A value of another type in each column of one row of each table.
        work = os.path.join(home.root, "db-work")
        os.makedirs(work, exist_ok=True)
        probe = os.path.join(work, "probe.db")
        shutil.copyfile(target, probe)
        con = sqlite3.connect(probe)
        tables = [r[0] for r in con.execute("select name from sqlite_master where type = 'table' and name not "
                                            "like 'sqlite_%' and name not like '%fts%'")]
        columns = {t: [r[1] for r in con.execute("pragma table_info(%s)" % t)] for t in tables}
        counts = {t: con.execute("select count(*) from %s" % t).fetchone()[0] for t in tables}
        con.close()
        shutil.rmtree(work)
        for table in tables:
            if counts[table] == 0:
                continue
            for column in columns[table]:
                for value in ("'wrong'", "7", "x'00ff'", "NULL", "'{\"a\": [1]}'"):
                    sql_damage = "update %s set %s = %s where rowid = (select rowid from %s limit 1 offset %d)" % (
                        table, column, value, table, counts[table] // 2)
                    sql_reference = "delete from %s where rowid = (select rowid from %s limit 1 offset %d)" % (
                        table, table, counts[table] // 2)
                    yield ("%s %s.%s=%s" % (rel, table, column, value), edit_db(home, target, sql_damage),
                           edit_db(home, target, sql_reference))

        def locked():
            holder = subprocess.Popen([sys.executable, "-c", LOCK_HOLDER, target], stdout=subprocess.PIPE,
                                      env=home.env)
            holder.stdout.readline()
            return holder
        yield "%s locked" % rel, locked, None

    def one_case(self, home, base_db, r0, case, damage, reference):
        root = home.root
        expected = r0
        try:
            if reference is not None:
                reference()
        except sqlite3.Error:  # a damage the schema refuses (NOT NULL, ...)
            home.lay_out()
            return
        if reference is not None:
            ref_db = os.path.join(root, "ref.sqlite")
            status, out, err, _ = refresh(self.args.bin, home, ref_db, self.args.timeout)
            expected = texts(ref_db)
            for name in os.listdir(root):
                if name.startswith("ref.sqlite"):
                    os.remove(os.path.join(root, name))
            home.lay_out()
        db = os.path.join(root, "case.sqlite")
        shutil.copyfile(base_db, db)
        try:
            holder = damage()
        except sqlite3.Error:
            home.lay_out()
            return
        before = home.digest()
        status, out, err, seconds = refresh(self.args.bin, home, db, self.args.timeout)
        after = home.digest()
        if holder is not None:
            holder.kill()
            holder.wait()
        got = texts(db) if status != "hang" else collections.Counter()
        victim = os.path.join(home.home, case.split(" ")[0])
        held_before = file_rows(base_db, victim)
        held_now = file_rows(db, victim) if status != "hang" else 0
        for name in os.listdir(root):
            if name.startswith("case.sqlite"):
                os.remove(os.path.join(root, name))
        home.lay_out()

        errors = [line for line in err.splitlines() if line.startswith("  error: ")]
        others = [line for line in err.splitlines() if not line.startswith("  error: ")]
        per_file = collections.Counter(line.split(": ")[1].split(" ", 1)[1] for line in errors if ": " in line)
        if status == "hang":
            verdict, detail = "crash", "hang"
        elif status != 0:
            verdict, detail = "crash", "status %s: %s" % (status, err.strip()[:300])
        elif others or any(n > 1 for n in per_file.values()) or len(errors) > 1:
            verdict, detail = "crash", "stderr: " + err.strip()[:300]
        elif after != before:
            verdict, detail = "wrote", "the home changed"
        elif errors:
            if got == r0:
                verdict, detail = "error", errors[0][:200]
            else:
                verdict, detail = "lost", "error line but rows changed: -%d +%d; %s" % (
                    sum((r0 - got).values()), sum((got - r0).values()), errors[0][:200])
        else:
            missing = unmatched(expected - got, got - expected)
            if missing:
                verdict, detail = "lost", "%d row(s) missing, e.g. %r" % (
                    sum(missing.values()), next(iter(missing))[:80])
            elif "=" in case and "=[{" not in case and held_before > 1 and held_now == 0:
                # One value of the wrong type emptied a file of several
                # messages: the file is not in a shape the reader knows, and
                # saying nothing drops what the index held of it.
                verdict, detail = "lost", "all %d row(s) of the file gone" % held_before
            else:
                verdict, detail = "read", ""
        self.rows.append((home.name, case, verdict, detail, seconds))
        if self.args.verbose:
            print("%-8s %s %s" % (verdict, case, detail), file=sys.stderr)


def unmatched(missing, extra):
    """The rows of missing that no row of extra stands for. A message whose
    text a damage cut, or whose wrong-typed part it kept or dropped, is the
    same message: one set of words holds the other."""
    def words(text):
        parts = text.split()
        return set(parts[:-1] if len(parts) > 1 else parts)  # the last may be cut
    extra_texts = list(extra.elements())
    pool = [words(text) for text in extra_texts]
    taken = set()
    left = collections.Counter()
    for text in missing.elements():
        mine = words(text)
        found = next((i for i, other in enumerate(pool) if other and (mine <= other or other <= mine)), None)
        if found is None:  # bytes a damaged page altered: the same message, its text spoilt
            found = next((i for i, other in enumerate(extra_texts)
                          if i not in taken and other[:40] == text[:40]), None)
            if found is not None:
                taken.add(found)
                continue
        if found is None:
            left[text] += 1
        else:
            pool[found] = set()
            taken.add(found)
    return left


LOCK_HOLDER = """
import sqlite3, sys, time
db = sqlite3.connect(sys.argv[1], isolation_level=None)
db.execute("pragma locking_mode=exclusive")
db.execute("begin exclusive")
db.execute("create table if not exists hostile_lock (x)")
print("held", flush=True)
time.sleep(600)
"""


def edit_db(home, target, sql):
    def act():
        work = os.path.join(home.root, "db-edit")
        os.makedirs(work, exist_ok=True)
        copy = os.path.join(work, "e.db")
        shutil.copyfile(target, copy)
        con = sqlite3.connect(copy)
        con.execute("pragma journal_mode=delete")
        con.execute(sql)
        con.commit()
        con.close()
        with open(copy, "rb") as f, open(target, "wb") as out:
            out.write(f.read())
        shutil.rmtree(work)
        bump(target)
    return act


def bump(path):
    os.utime(path, (1700000100, 1700000100))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("bin")
    parser.add_argument("--samples", default=os.environ.get("WENDLOW_REAL_SAMPLES", ""))
    parser.add_argument("--only", default="")
    parser.add_argument("--quick", action="store_true", help="fewer offsets and fields per file")
    parser.add_argument("--faults", action="store_true", help="list every faulty case")
    parser.add_argument("--verbose", action="store_true")
    parser.add_argument("--timeout", type=float, default=TIMEOUT)
    args = parser.parse_args()
    if not args.samples:
        sys.exit("set WENDLOW_REAL_SAMPLES or pass --samples")
    args.bin = os.path.realpath(args.bin)
    wanted = [s for s in args.only.split(",") if s] or list(LAYOUT)
    scratch = tempfile.mkdtemp(prefix="hostile-sweep-")
    try:
        sweep = Sweep(args, scratch)
        for name in wanted:
            sweep.run_source(name)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    table = collections.Counter((row[0], row[2]) for row in sweep.rows)
    classes = ["read", "error", "lost", "crash", "wrote"]
    print("%-16s %s" % ("source", " ".join("%6s" % c for c in classes)))
    for source in sorted(set(row[0] for row in sweep.rows)):
        print("%-16s %s" % (source, " ".join("%6d" % table[(source, c)] for c in classes)))
    if args.faults:
        for source, case, verdict, detail, seconds in sweep.rows:
            if verdict in ("lost", "crash", "wrote"):
                print("%s\t%s\t%s\t%s" % (source, verdict, case, detail))
    return 1 if any(row[2] in ("lost", "crash", "wrote") for row in sweep.rows) else 0


if __name__ == "__main__":
    sys.exit(main())
