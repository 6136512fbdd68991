// What a new user runs into first, end to end: option values and query words
// that used to be taken silently or refused without a hint, an index that may
// only be read, passwords inside URLs, pi's resume command and source names
// checked before anything is indexed.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "harness.hpp"
#include "json/json.hpp"
#include "models/thread_message.hpp"
#include "refresh/pipeline.hpp"
#include "search/session_search.hpp"
#include "sources/catalogue.hpp"
#include "store/thread_store.hpp"

namespace {

namespace fs = std::filesystem;
using wendlow::models::ThreadMessage;
using wendlow::testing::lines;
using wendlow::testing::RunOptions;
using wendlow::testing::RunResult;
using wendlow::testing::Sandbox;

ThreadMessage message(std::string source, std::string thread, std::string text, std::string path,
                      std::string cwd = "/w", std::string title = "") {
    ThreadMessage m;
    m.source = std::move(source);
    m.thread_id = std::move(thread);
    m.message_id = "m-" + m.thread_id;
    m.path = std::move(path);
    m.line = 1;
    m.timestamp = "2024-05-01T10:00:00Z";
    m.role = "user";
    m.cwd = std::move(cwd);
    m.title = std::move(title);
    m.text = std::move(text);
    return m;
}

class FirstUse : public ::testing::Test {
protected:
    std::string db() const { return box.path("db/index.sqlite"); }

    void index(const std::vector<ThreadMessage>& messages, const std::vector<std::string>& stamped = {}) {
        wendlow::store::ThreadStore store(db());
        if (!messages.empty()) store.add_messages(messages);
        if (!stamped.empty()) store.mark_sources_checked(stamped, "2024-05-01T10:00:00.000000+00:00");
    }

    RunResult wendlow(std::vector<std::string> args) const {
        args.insert(args.begin(), {"--db", db()});
        return box.run(args);
    }

    // The command with the index's folder mounted read-only, in a private
    // user and mount namespace: permission bits do not stop root (CI runs as
    // root), a read-only mount stops everyone. nullopt where such namespaces
    // are not allowed.
    std::optional<RunResult> run_read_only(const std::vector<std::string>& args) const {
        RunOptions options;
        options.cwd = box.root().string();
        const RunResult probe = wendlow::testing::run_process("/usr/bin/unshare", {"-rm", "/bin/true"},
                                                              box.environment(), options);
        if (probe.status != 0) return std::nullopt;
        const std::string folder = box.path("db");
        std::string script = "mount --bind '" + folder + "' '" + folder + "' && mount -o remount,bind,ro '" +
                             folder + "' '" + folder + "' && exec '" + WENDLOW_BINARY + "' --db '" + db() +
                             "'";
        for (const std::string& arg : args) script += " '" + arg + "'";
        return wendlow::testing::run_process("/usr/bin/unshare", {"-rm", "/bin/sh", "-c", script},
                                             box.environment(), options);
    }

    Sandbox box;
};

TEST_F(FirstUse, NegativeDaysIsAUsageErrorInEveryCommandThatTakesIt) {
    for (const std::string command : {"refresh", "index", "start"}) {
        for (const std::string value : {"-1", "-0.5"}) {
            const RunResult r = wendlow({command, "--home", box.home(), "--days", value});
            EXPECT_EQ(r.status, 2) << command << " " << value << "\n" << r.err;
            ASSERT_FALSE(lines(r.err).empty()) << command;
            EXPECT_EQ(
                lines(r.err).back(),
                "wendlow " + command + ": error: argument --days: must be zero or more: '" + value + "'");
            EXPECT_EQ(r.out, "");
            EXPECT_FALSE(fs::exists(db())) << command << ": nothing is read or stamped";
        }
    }
    EXPECT_EQ(wendlow({"refresh", "--home", box.home(), "--days", "0"}).status, 0);
}

TEST_F(FirstUse, QueryBeginningWithADashSaysHowToPassIt) {
    index({message("codex", "s1", "the build fails with -Werror set", "/t/s1.jsonl")}, {"codex"});
    const RunResult refused = wendlow({"search", "-Werror"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(lines(refused.err).back(),
              "wendlow search: error: unrecognized arguments: -Werror (put `--` before a query that begins "
              "with -)");
    const RunResult found = wendlow({"search", "--", "-Werror"});
    EXPECT_EQ(found.status, 0) << found.err;
    EXPECT_NE(found.out.find("[1] codex s1"), std::string::npos) << found.out;
    // Other commands take no free words: their message stays as it was.
    EXPECT_EQ(lines(wendlow({"stats", "-x"}).err).back(), "wendlow stats: error: unrecognized arguments: -x");
}

TEST_F(FirstUse, IncludePathThatDoesNotExistIsNamedOnStandardError) {
    const std::string kept = box.write_file(
        "extra/a.jsonl", R"({"sessionId":"c1","uuid":"u1","message":{"role":"user","content":"hello there"}})"
                         "\n");
    const std::string missing = box.path("nowhere/b.jsonl");
    for (const std::string command : {"refresh", "start"}) {
        const RunResult r = wendlow(
            {command, "--home", box.home(), "--include", missing, "--include", kept, "--include", missing});
        EXPECT_EQ(r.status, 0) << command << "\n" << r.out << r.err;
        const std::string warning = "Warning: --include path does not exist: " + missing;
        EXPECT_EQ(lines(r.err), (std::vector<std::string>{warning, warning})) << command;
    }
    EXPECT_EQ(wendlow::testing::sql_rows(db(), "select count(*) from messages where source = 'custom'")[0][0],
              "1");
}

TEST_F(FirstUse, UnknownSourceIsRefusedBeforeIndexingAndNamesTheSources) {
    box.write_file("config/wendlow/sources.json",
                   R"({"sources": [{"name": "notes", "paths": ["/none/*.jsonl"]}]})");
    std::string known;
    for (std::string_view name : wendlow::sources::SOURCE_NAMES) {
        if (!known.empty()) known += ", ";
        known += name;
    }
    const std::string expected = "Unknown source: nosuch. Known sources: " + known + ", notes.\n";
    for (const std::vector<std::string>& extra :
         std::vector<std::vector<std::string>>{{}, {"--no-bootstrap"}, {"--fresh"}}) {
        std::vector<std::string> args = {"search", "--home", box.home(), "--source", "nosuch", "word"};
        args.insert(args.end(), extra.begin(), extra.end());
        const RunResult r = wendlow(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, expected) << "no first-time indexing line, nothing indexed";
        EXPECT_EQ(wendlow::testing::sql_rows(db(), "select count(*) from source_refresh_state")[0][0], "0");
    }
    // A name with messages in the index (the --include files' "custom") is
    // still searched by it.
    index({message("custom", "c1", "word", "/t/c1.jsonl")}, {"custom"});
    EXPECT_EQ(wendlow({"search", "--source", "custom", "word"}).status, 0);
}

TEST_F(FirstUse, ReadOnlyIndexAnswersWithoutWriting) {
    index({message("pi", "p1", "phoenix rising", "/s/p1.jsonl")}, {"pi"});
    const auto snapshot = [&] {
        return wendlow::testing::sql_rows(
            db(), "select source || ' ' || last_checked_at from source_refresh_state");
    };
    const auto before = snapshot();
    // The folder's files, their sizes and times: nothing beside the index
    // may be created or changed either.
    const auto files = [&] {
        std::vector<std::string> out;
        for (const auto& entry : fs::directory_iterator(box.path("db")))
            out.push_back(entry.path().filename().string() + " " + std::to_string(entry.file_size()) + " " +
                          std::to_string(entry.last_write_time().time_since_epoch().count()));
        std::sort(out.begin(), out.end());
        return out;
    };
    const auto files_before = files();
    const std::string note =
        "Index " + db() + " is read-only: searching it as it stands, without indexing or stamping it.";
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out_has;
        std::vector<std::string> err;
    };
    const std::vector<Case> cases = {
        {{"search", "phoenix"}, 0, "[1] pi p1", {}},
        {{"search", "--fresh", "--home", box.home(), "phoenix"}, 0, "[1] pi p1", {note}},
        {{"stats"}, 0, "pi", {}},
        {{"brief", "pi:p1"}, 0, "phoenix rising", {}},
        // The fixture's folder /w does not exist: resume says so beside the command.
        {{"resume", "pi:p1"},
         0,
         "cd /w && pi --session /s/p1.jsonl",
         {"The session's folder no longer exists: /w"}},
    };
    for (const Case& c : cases) {
        const std::optional<RunResult> r = run_read_only(c.args);
        if (!r) GTEST_SKIP() << "unprivileged user and mount namespaces are not available here";
        EXPECT_EQ(r->status, c.status) << c.args[0] << "\n" << r->out << r->err;
        EXPECT_NE(r->out.find(c.out_has), std::string::npos) << c.args[0] << "\n" << r->out;
        EXPECT_EQ(lines(r->err), c.err) << c.args[0];
    }
    EXPECT_EQ(files(), files_before);
    EXPECT_EQ(snapshot(), before);

    // An empty index that may only be read is not indexed for the first time.
    fs::remove(db());
    index({});
    const std::optional<RunResult> empty = run_read_only({"search", "--home", box.home(), "phoenix"});
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->status, 1);
    EXPECT_EQ(lines(empty->err), std::vector<std::string>{note});
    EXPECT_EQ(wendlow::testing::sql_rows(db(), "select count(*) from messages")[0][0], "0");
}

// The tool server's refresh of an index it may only read said "another
// process is refreshing it, call again": no waiting helps, so it says why.
TEST_F(FirstUse, ReadOnlyIndexRefreshThroughTheToolServerSaysItIsReadOnly) {
    index({message("pi", "p1", "phoenix rising", "/s/p1.jsonl", "/w", "phoenix")});
    RunOptions options;
    options.cwd = box.root().string();
    if (wendlow::testing::run_process("/usr/bin/unshare", {"-rm", "/bin/true"}, box.environment(), options)
            .status != 0)
        GTEST_SKIP() << "unprivileged user and mount namespaces are not available here";
    options.stdin_text =
        R"({"jsonrpc": "2.0", "id": 0, "method": "initialize", "params": {"protocolVersion": "2025-06-18", )"
        R"("capabilities": {}, "clientInfo": {"name": "test", "version": "1"}}})"
        "\n"
        R"({"jsonrpc": "2.0", "id": 1, "method": "tools/call", "params": {"name": "refresh", "arguments": {}}})"
        "\n";
    const std::string folder = box.path("db");
    const std::string script = "mount --bind '" + folder + "' '" + folder +
                               "' && mount -o remount,bind,ro '" + folder + "' '" + folder + "' && exec '" +
                               WENDLOW_MCP_BINARY + "' --db '" + db() + "'";
    const RunResult r = wendlow::testing::run_process("/usr/bin/unshare", {"-rm", "/bin/sh", "-c", script},
                                                      box.environment(), options);
    const std::vector<std::string> replies = lines(r.out);
    ASSERT_EQ(replies.size(), 2u) << r.out << r.err;
    const wendlow::json::Json reply = wendlow::json::parse_json(replies[1]);
    const wendlow::json::Json& result = *reply.find("result");
    EXPECT_TRUE(result.find("isError")->boolean);
    EXPECT_EQ(
        result.find("content")->items.at(0).find("text")->text,
        "The index " + db() +
            " is read-only for this user (another user's, or on a read-only mount): it cannot be refreshed. "
            "search, brief and resume still answer from it as it stands.");
}

TEST_F(FirstUse, UrlPasswordsAreMaskedInTitlesSnippetsAndBriefs) {
    const std::string url = "postgres://admin:hunter2supersecret@db.example:5432/app";
    index({message("codex", "s1", "connect with " + url + " then migrate", "/t/s1.jsonl", "/w",
                   "debug " + url)},
          {"codex"});
    const std::string masked = "postgres://admin:\u2039redacted\u203a@db.example:5432/app";
    const std::vector<std::vector<std::string>> commands = {{"search", "migrate"},
                                                            {"search", "--json", "migrate"},
                                                            {"brief", "codex:s1"},
                                                            {"brief", "--json", "codex:s1"}};
    for (const std::vector<std::string>& args : commands) {
        const RunResult r = wendlow(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out.find("hunter2"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(masked), std::string::npos) << r.out;
    }
}

TEST_F(FirstUse, PiResumeCommandNamesTheSessionFile) {
    const std::string file = "/home/me/.pi/agent/sessions/--w--/2025-01-01T10-00-00_p1.jsonl";
    index({message("pi", "p1", "phoenix rising", file)}, {"pi"});
    const RunResult resume = wendlow({"resume", "pi:p1"});
    EXPECT_EQ(resume.status, 0);
    EXPECT_EQ(resume.out, "cd /w && pi --session " + file + "\n");
    const RunResult search = wendlow({"search", "phoenix"});
    EXPECT_NE(search.out.find("    resume: cd /w && pi --session " + file + "\n"), std::string::npos)
        << search.out;
}

TEST_F(FirstUse, QueryPastTheLimitIsRefusedAtOnce) {
    index({message("codex", "s1", "phoenix", "/t/s1.jsonl")}, {"codex"});
    std::string at_limit;
    for (std::size_t i = 0; i < wendlow::search::MAX_QUERY_TOKENS; ++i) at_limit += "phoenix ";
    EXPECT_EQ(wendlow({"search", at_limit}).status, 0);
    const RunResult words = wendlow({"search", at_limit + "phoenix"});
    EXPECT_EQ(words.status, 1);
    EXPECT_EQ(words.out, "");
    EXPECT_EQ(words.err, "The query is too long: " + std::to_string(wendlow::search::MAX_QUERY_TOKENS + 1) +
                             " words, and at most " + std::to_string(wendlow::search::MAX_QUERY_TOKENS) +
                             " are searched. Search for a few distinctive words of it.\n");
    // One argument may hold at most 128 KiB; the tool server takes any size.
    const std::string long_word(100000, 'a');
    fs::remove_all(box.path("db"));
    const RunResult bytes = wendlow({"search", long_word});
    EXPECT_EQ(bytes.status, 1);
    EXPECT_EQ(bytes.err, "The query is too long: 100000 bytes, and at most " +
                             std::to_string(wendlow::search::MAX_QUERY_BYTES) +
                             " are searched. Search for a few distinctive words of it.\n");
    EXPECT_FALSE(fs::exists(db())) << "refused before the index is opened";
}

}  // namespace
