#!/usr/bin/env python3
"""Deterministic generator of a realistic multi-agent transcript home.

Writes, below --home, the stores of all eight built-in sources in their own
layouts: Codex rollouts, Claude Code projects and history, pi and omp
sessions, Factory droid sessions, Amp's prompt history, a Cursor
state.vscdb (cursorDiskKV) and an OpenCode opencode.db. Besides the visible
messages the JSONL files carry the rows a real store is full of (tool calls,
tool output, reasoning, progress rows), which a refresh must parse and skip.

The same --seed and --messages always give the same files, byte for byte.

    bench/gen_store.py --home /work/benchdata/home --messages 500000
    bench/gen_store.py --home /tmp/small --messages 5000      # quick run
    bench/gen_store.py --home /tmp/mixed --messages 1000000 --languages 0.2

--languages SHARE makes that share of the user and assistant texts German,
Russian, Greek, Arabic, Chinese or Japanese (a sixth each). The choice is
drawn from a random stream of its own after the English text is made, so
every id, time and file is what it is without the option, and without it
(or at 0) the output is byte for byte the older one.

At the default mix a message costs a little over 2 KB of transcript input, so
500,000 messages make a home of more than 1 GB in about 10,000 files.
"""

import argparse
import json
import os
import random
import sqlite3

WORDS = (
    "the a to is and of in it that for on with this be are not you can we have from or by as at "
    "error function test file build return value string cmake sqlite index query search session refresh "
    "commit branch merge rebase pointer vector segfault timeout deadlock config parser token snippet module "
    "import export async await promise callback exception stack trace warning compile linker library header "
    "template lambda closure iterator database migration schema column table row cursor transaction lock "
    "raycast docker kubernetes deploy release version upgrade fix please could check why fails when flaky "
    "retry cache memory leak allocation thread mutex socket request response handler router middleware "
    "python rust typescript golang java kotlin swift react component props state hook render css layout"
).split()


def make_sentences(rng, count):
    extra = ["".join(rng.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(4, 10)))
             for _ in range(4000)]
    vocab = WORDS + extra
    weights = [1.0 / (i + 1) ** 0.9 for i in range(len(vocab))]
    sentences = []
    for _ in range(count):
        words = rng.choices(vocab, weights=weights, k=rng.randint(6, 24))
        words[0] = words[0].capitalize()
        sentences.append(" ".join(words) + rng.choice([".", ".", ".", "?", "!", ":"]))
    return sentences


# Words of other languages, for --languages. Chinese and Japanese are
# written without spaces between words.
FOREIGN = {
    "de": ("Fehler beim Kompilieren der Datei Straße Prüfung überprüfen Größe Änderung Zweig "
           "Abhängigkeit Speicher Verbindung fehlgeschlagen Datenbank Abfrage Schlüssel Benutzer "
           "Einstellung Lösung können müssen bitte warum nicht und die das ist Übersetzung Schnittstelle").split(),
    "ru": ("ошибка сборки файл база данных запрос ключ пользователь настройка решение почему не "
           "работает тест ветка слияние память утечка поток соединение сервер и в на это проверить "
           "пожалуйста исправить модуль функция").split(),
    "el": ("λάθος αρχείο βάση δεδομένων ερώτημα κλειδί χρήστης ρύθμιση λύση γιατί δεν λειτουργεί "
           "δοκιμή κλάδος μνήμη διακομιστής σύνδεση και το η είναι παρακαλώ διόρθωση κώδικας").split(),
    "ar": ("خطأ ملف قاعدة بيانات استعلام مفتاح مستخدم إعداد حل لماذا لا يعمل اختبار فرع ذاكرة خادم "
           "اتصال و في على هذا من فضلك إصلاح برنامج").split(),
    "zh": ("错误 文件 数据库 查询 用户 设置 解决 为什么 不能 运行 测试 分支 合并 内存 泄漏 线程 连接 "
           "服务器 编译 模型 你好 请 检查 问题 系统 配置 的 了 是 在").split(),
    "ja": ("エラー ファイル データベース クエリ ユーザー 設定 解決 なぜ 動かない テスト ブランチ メモリ "
           "接続 サーバー コンパイル を が は に で です ください 確認 問題 修正").split(),
}


def make_foreign_sentences(rng, count):
    sentences = []
    languages = sorted(FOREIGN)
    for i in range(count):
        language = languages[i % len(languages)]
        words = rng.choices(FOREIGN[language], k=rng.randint(6, 16))
        if language in ("zh", "ja"):
            sentences.append("".join(words) + rng.choice(["。", "。", "？", "，"]))
        else:
            sentences.append(" ".join(words).capitalize() + rng.choice([".", ".", "?", "!"]))
    return sentences


class Texts:
    """Message texts built from a fixed pool of sentences plus unique tokens."""

    def __init__(self, rng, languages=0.0, language_seed=0):
        self.rng = rng
        self.sentences = make_sentences(rng, 30000)
        self.languages = languages
        if languages > 0:
            self.language_rng = random.Random(language_seed)
            self.foreign = make_foreign_sentences(self.language_rng, 6000)

    def paragraph(self, low, high):
        rng = self.rng
        parts = rng.choices(self.sentences, k=rng.randint(low, high))
        if rng.random() < 0.3:
            parts.append("See `src/%s/%s.cpp` line %d (0x%08x)." % (
                rng.choice(WORDS), rng.choice(WORDS), rng.randint(1, 4000), rng.getrandbits(32)))
        return " ".join(parts)

    def in_a_language(self, text, low, high):
        if self.languages <= 0 or self.language_rng.random() >= self.languages:
            return text
        rng = self.language_rng
        # Sentences of one language, as a person writes.
        first = rng.randrange(len(self.foreign))
        step = len(FOREIGN)
        picks = [self.foreign[(first + step * rng.randrange(1000)) % len(self.foreign)]
                 for _ in range(rng.randint(low, high))]
        return " ".join(picks)

    def user(self):
        return self.in_a_language(self.paragraph(1, 5), 1, 5)

    def assistant(self):
        return self.in_a_language(self.paragraph(3, 12), 3, 12)

    def tool_output(self):
        rng = self.rng
        lines = ["%s:%d: %s" % (rng.choice(WORDS), rng.randint(1, 999), rng.choice(self.sentences))
                 for _ in range(rng.randint(2, 14))]
        return "\n".join(lines)


def iso(seconds):
    import datetime
    return datetime.datetime.fromtimestamp(seconds, datetime.timezone.utc).strftime(
        "%Y-%m-%dT%H:%M:%S.") + "%03dZ" % int((seconds % 1) * 1000)


def dump(row):
    return json.dumps(row, ensure_ascii=False, separators=(",", ":"))


class Generator:
    def __init__(self, home, seed, languages=0.0):
        self.home = home
        self.rng = random.Random(seed)
        self.texts = Texts(self.rng, languages, seed * 7919 + 13)
        self.clock = 1717200000.0  # 2024-06-01
        self.files = 0
        self.messages = 0

    def tick(self):
        self.clock += self.rng.uniform(2, 90)
        return self.clock

    def uid(self):
        return "%08x-%04x-%04x-%04x-%012x" % tuple(self.rng.getrandbits(b) for b in (32, 16, 16, 16, 48))

    def cwd(self):
        return "/home/dev/projects/%s-%d" % (self.rng.choice(WORDS), self.rng.randint(1, 60))

    def write(self, path, rows):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            for row in rows:
                f.write(row if isinstance(row, str) else dump(row))
                f.write("\n")
        self.files += 1

    # -- JSONL stores ---------------------------------------------------------

    def codex_file(self, n):
        rng, t = self.rng, self.texts
        sid = self.uid()
        cwd = self.cwd()
        when = self.tick()
        rows = [{"timestamp": iso(when), "type": "session_meta",
                 "payload": {"id": sid, "cwd": cwd, "originator": "codex_cli_rs", "cli_version": "0.61.0",
                             "instructions": t.paragraph(2, 4)}},
                {"timestamp": iso(when), "type": "turn_context",
                 "payload": {"cwd": cwd, "approval_policy": "on-request", "model": "gpt-5-codex"}}]
        for i in range(n):
            role = "user" if i % 2 == 0 else "assistant"
            kind = "input_text" if role == "user" else "output_text"
            text = t.user() if role == "user" else t.assistant()
            rows.append({"timestamp": iso(self.tick()), "type": "response_item",
                         "payload": {"type": "message", "role": role, "id": "msg_%x" % rng.getrandbits(48),
                                     "content": [{"type": kind, "text": text}]}})
            if role == "assistant":
                rows.append({"timestamp": iso(self.tick()), "type": "response_item",
                             "payload": {"type": "reasoning", "summary": [{"type": "summary_text",
                                                                           "text": t.user()}]}})
                rows.append({"timestamp": iso(self.tick()), "type": "response_item",
                             "payload": {"type": "function_call", "name": "shell",
                                         "arguments": dump({"command": ["bash", "-lc", "make test"]}),
                                         "call_id": "call_%x" % rng.getrandbits(40)}})
                rows.append({"timestamp": iso(self.tick()), "type": "event_msg",
                             "payload": {"type": "exec_command_end", "stdout": t.tool_output()}})
        day = self.clock
        path = os.path.join(self.home, ".codex", "sessions", iso(day)[:4], iso(day)[5:7], iso(day)[8:10],
                            "rollout-%s-%s.jsonl" % (iso(day)[:19].replace(":", "-"), sid))
        self.write(path, rows)
        return n

    def claude_file(self, project, n):
        rng, t = self.rng, self.texts
        sid = self.uid()
        cwd = "/home/dev/" + project
        rows = [{"type": "summary", "summary": t.user()[:80], "leafUuid": self.uid()}]
        parent = None
        for i in range(n):
            role = "user" if i % 2 == 0 else "assistant"
            uuid = self.uid()
            if role == "user":
                content = t.user()
            else:
                content = [{"type": "thinking", "thinking": t.user(), "signature": "%x" % rng.getrandbits(64)},
                           {"type": "text", "text": t.assistant()},
                           {"type": "tool_use", "id": "toolu_%x" % rng.getrandbits(40), "name": "Bash",
                            "input": {"command": "npm test"}}]
            rows.append({"parentUuid": parent, "isSidechain": False, "userType": "external", "cwd": cwd,
                         "sessionId": sid, "version": "2.0.69", "gitBranch": "main", "type": role,
                         "message": {"role": role, "content": content}, "uuid": uuid,
                         "timestamp": iso(self.tick())})
            parent = uuid
            if role == "assistant":
                rows.append({"type": "progress", "sessionId": sid, "uuid": self.uid(),
                             "data": {"type": "bash_progress", "output": t.tool_output()}})
                rows.append({"parentUuid": parent, "type": "user", "sessionId": sid, "cwd": cwd,
                             "uuid": self.uid(), "timestamp": iso(self.tick()),
                             "message": {"role": "user", "content": [
                                 {"type": "tool_result", "tool_use_id": "toolu_1", "content": t.tool_output()}]},
                             "toolUseResult": {"stdout": t.tool_output(), "stderr": ""}})
        path = os.path.join(self.home, ".claude", "projects", "-home-dev-" + project, sid + ".jsonl")
        self.write(path, rows)
        return n

    def agent_file(self, source, n):
        rng, t = self.rng, self.texts
        sid = self.uid()
        cwd = self.cwd()
        header = "session_start" if source == "droid" else "session"
        rows = [{"type": header, "id": sid, "cwd": cwd, "timestamp": iso(self.tick()), "version": 1}]
        if source == "droid":
            rows[0]["sessionTitle"] = t.user()[:60]
        parent = None
        for i in range(n):
            role = "user" if i % 2 == 0 else "assistant"
            mid = "%x" % rng.getrandbits(48)
            content = [{"type": "text", "text": t.user() if role == "user" else t.assistant()}]
            if role == "assistant":
                content.append({"type": "toolCall", "id": "tc_%x" % rng.getrandbits(32), "name": "bash",
                                "arguments": {"command": "cargo test"}})
            rows.append({"type": "message", "id": mid, "parentId": parent,
                         "timestamp": int(self.tick() * 1000),
                         "message": {"role": role, "content": content}})
            parent = mid
            if role == "assistant":
                rows.append({"type": "message", "id": "%x" % rng.getrandbits(48), "parentId": parent,
                             "message": {"role": "toolResult", "content": [
                                 {"type": "text", "text": t.tool_output()}]}})
        if source == "droid":
            rows.append({"type": "todo_state", "todos": [{"content": t.user(), "status": "pending"}]})
            path = os.path.join(self.home, ".factory", "sessions", sid + ".jsonl")
        else:
            folder = "--home-dev-projects-%d--" % rng.randint(1, 60)
            path = os.path.join(self.home, "." + source, "agent", "sessions", folder,
                                "%d_%s.jsonl" % (int(self.clock), sid))
        self.write(path, rows)
        return n

    def amp_history(self, n):
        t = self.texts
        rows = [{"text": t.user(), "cwd": self.cwd(), "timestamp": int(self.tick() * 1000)} for _ in range(n)]
        self.write(os.path.join(self.home, ".local", "share", "amp", "history.jsonl"), rows)
        return n

    def claude_history(self, n):
        t = self.texts
        rows = [{"display": t.user(), "pastedContents": {}, "timestamp": int(self.tick() * 1000),
                 "project": self.cwd(), "sessionId": self.uid()} for _ in range(n)]
        self.write(os.path.join(self.home, ".claude", "history.jsonl"), rows)
        return n

    # -- SQLite stores ----------------------------------------------------------

    def cursor_db(self, composers, per_composer):
        t, rng = self.texts, self.rng
        path = os.path.join(self.home, ".config", "Cursor", "User", "globalStorage", "state.vscdb")
        os.makedirs(os.path.dirname(path), exist_ok=True)
        if os.path.exists(path):
            os.remove(path)
        db = sqlite3.connect(path)
        db.execute("CREATE TABLE ItemTable (key TEXT UNIQUE ON CONFLICT REPLACE, value BLOB)")
        db.execute("CREATE TABLE cursorDiskKV (key TEXT UNIQUE ON CONFLICT REPLACE, value BLOB)")
        count = 0
        for _ in range(composers):
            cid = self.uid()
            db.execute("INSERT INTO cursorDiskKV VALUES (?, ?)", (
                "composerData:" + cid,
                dump({"composerId": cid, "name": t.user()[:60], "createdAt": int(self.tick() * 1000),
                      "trackedGitRepos": [{"path": self.cwd()}]})))
            count += 1
            for i in range(per_composer):
                role = "user" if i % 2 == 0 else "assistant"
                db.execute("INSERT INTO cursorDiskKV VALUES (?, ?)", (
                    "bubbleId:%s:%s" % (cid, self.uid()),
                    dump({"type": 1 if role == "user" else 2, "role": role,
                          "text": t.user() if role == "user" else t.assistant(),
                          "createdAt": int(self.tick() * 1000)})))
                count += 1
        db.commit()
        db.close()
        self.files += 1
        return count

    def opencode_db(self, sessions, per_session):
        t, rng = self.texts, self.rng
        path = os.path.join(self.home, ".local", "share", "opencode", "opencode.db")
        os.makedirs(os.path.dirname(path), exist_ok=True)
        if os.path.exists(path):
            os.remove(path)
        db = sqlite3.connect(path)
        db.executescript("""
            CREATE TABLE session (id TEXT PRIMARY KEY, project_id TEXT, parent_id TEXT, slug TEXT,
                                  directory TEXT NOT NULL, path TEXT, title TEXT NOT NULL, version TEXT,
                                  time_created INTEGER, time_updated INTEGER);
            CREATE TABLE message (id TEXT PRIMARY KEY, session_id TEXT NOT NULL, time_created INTEGER,
                                  time_updated INTEGER, data TEXT NOT NULL);
            CREATE TABLE part (id TEXT PRIMARY KEY, message_id TEXT NOT NULL, session_id TEXT NOT NULL,
                               time_created INTEGER, time_updated INTEGER, data TEXT NOT NULL);
        """)
        count = 0
        for _ in range(sessions):
            sid = "ses_%x" % rng.getrandbits(64)
            created = int(self.tick() * 1000)
            db.execute("INSERT INTO session VALUES (?,?,?,?,?,?,?,?,?,?)",
                       (sid, "proj", None, "slug", self.cwd(), None, t.user()[:60], "1.0", created, created))
            for i in range(per_session):
                role = "user" if i % 2 == 0 else "assistant"
                mid = "msg_%x" % rng.getrandbits(64)
                when = int(self.tick() * 1000)
                db.execute("INSERT INTO message VALUES (?,?,?,?,?)",
                           (mid, sid, when, when, dump({"role": role, "time": {"created": when}})))
                db.execute("INSERT INTO part VALUES (?,?,?,?,?,?)",
                           ("prt_%x" % rng.getrandbits(64), mid, sid, when, when,
                            dump({"type": "text", "text": t.user() if role == "user" else t.assistant()})))
                count += 1
                if role == "assistant":
                    db.execute("INSERT INTO part VALUES (?,?,?,?,?,?)",
                               ("prt_%x" % rng.getrandbits(64), mid, sid, when + 1, when + 1,
                                dump({"type": "tool", "tool": "bash", "state": {"output": t.tool_output()}})))
        db.commit()
        db.close()
        self.files += 1
        return count


def generate(home, messages, seed, languages=0.0):
    g = Generator(home, seed, languages)
    rng = g.rng
    # Share of the messages per source; the JSONL agents hold most of them.
    shares = {"codex": 0.30, "claude": 0.30, "pi": 0.10, "omp": 0.06, "droid": 0.06,
              "amp": 0.04, "cursor": 0.07, "opencode": 0.07}
    made = {}
    for source in ("codex", "claude", "pi", "omp", "droid"):
        goal = int(messages * shares[source])
        done = 0
        projects = ["proj-%d" % i for i in range(40)]
        while done < goal:
            n = min(goal - done, rng.randint(10, 90))
            if source == "codex":
                done += g.codex_file(n)
            elif source == "claude":
                done += g.claude_file(rng.choice(projects), n)
            else:
                done += g.agent_file(source, n)
        made[source] = done
    amp = int(messages * shares["amp"])
    made["amp"] = g.amp_history(amp)
    g.claude_history(max(1, amp // 4))
    cursor = int(messages * shares["cursor"])
    made["cursor"] = g.cursor_db(max(1, cursor // 40), 39)
    opencode = int(messages * shares["opencode"])
    made["opencode"] = g.opencode_db(max(1, opencode // 40), 40)
    return g.files, made


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--home", required=True, help="folder to write the agents' stores into")
    parser.add_argument("--messages", type=int, default=500000, help="visible messages to generate")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--languages", type=float, default=0.0,
                        help="share of user and assistant texts in other languages (default 0)")
    args = parser.parse_args()
    if not 0.0 <= args.languages <= 1.0:
        parser.error("--languages must be between 0 and 1")
    files, made = generate(args.home, args.messages, args.seed, args.languages)
    total = sum(made.values())
    print("files=%d messages=%d %s" % (files, total, " ".join("%s=%d" % kv for kv in made.items())))


if __name__ == "__main__":
    main()
