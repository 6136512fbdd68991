// `show`, `export`, `recent` and id prefixes, end to end on a small Claude
// Code and Codex home: tool traffic labelled, credentials masked in every
// output, piped and JSON output free of escape codes.

#include <gtest/gtest.h>

#include <filesystem>

#include "cli/pager.hpp"
#include "harness.hpp"
#include "json/json.hpp"
#include "pty_run.hpp"

namespace {

using namespace wendlow::testing;
namespace fs = std::filesystem;

// A credential planted in a typed message and in a tool result.
constexpr const char* KEY = "sk-ant-api03-Zq8XbT4wVn2LmKpR7sYdF3hJ6cGe9uAo1iBx5NvWtQ";

std::string claude_row(const std::string& type, const std::string& uuid, const std::string& time,
                       const std::string& content) {
    return R"({"type": ")" + type + R"(", "sessionId": "fe5e1c67-0001", "cwd": "/work/app", "uuid": ")" +
           uuid + R"(", "timestamp": "2026-03-01T10:00:)" + time + R"(Z", "message": {"role": ")" + type +
           R"(", "content": )" + content + "}}\n";
}

class ShowTest : public ::testing::Test {
protected:
    void SetUp() override {
        db = box.path("index.sqlite");
        box.write_file(
            "home/.claude/projects/app/fe5e1c67-0001.jsonl",
            claude_row("user", "u1", "01",
                       R"("Please deploy the app, my key is )" + std::string(KEY) + R"(")") +
                claude_row("assistant", "a1", "02",
                           R"([{"type": "text", "text": "I will run the deploy script."}])") +
                claude_row(
                    "assistant", "a2", "03",
                    R"([{"type": "tool_use", "id": "t1", "name": "Bash", "input": {"command": "./deploy.sh"}}])") +
                claude_row("user", "u2", "04",
                           R"([{"type": "tool_result", "tool_use_id": "t1", "content": "deployed with )" +
                               std::string(KEY) + R"("}])") +
                claude_row("assistant", "a3", "05",
                           R"([{"type": "text", "text": "Deployed <script>x</script>."}])"));
        box.write_file(
            "home/.claude/projects/app/fe5e1c67-0002.jsonl",
            R"({"type": "user", "sessionId": "fe5e1c67-0002", "cwd": "/work/other", "uuid": "v1", )"
            R"("timestamp": "2026-03-02T10:00:00Z", "message": {"role": "user", "content": "second session"}})"
            "\n");
        ASSERT_EQ(run({"refresh", "--home", box.home(), "--source", "claude"}).status, 0);
    }

    RunResult run(std::vector<std::string> args) {
        args.insert(args.begin(), {"--db", db});
        return box.run(args);
    }

    Sandbox box;
    std::string db;
};

const std::string HEADER =
    "claude:fe5e1c67-0001\n"
    "title: Please deploy the app, my key is \u2039redacted\u203a\n"
    "cwd: /work/app\n"
    "first: 2026-03-01T10:00:01Z\n"
    "last: 2026-03-01T10:00:05Z\n"
    "messages: 5\n";

TEST_F(ShowTest, PrintsTheHeaderAndEveryMessageLabelledAndMasked) {
    const RunResult r = run({"show", "claude:fe5e1c67-0001"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::string file = box.path("home/.claude/projects/app/fe5e1c67-0001.jsonl");
    EXPECT_EQ(r.out, HEADER + "file: " + file +
                         "\n"
                         "resume: cd /work/app && claude --resume fe5e1c67-0001\n"
                         "\n"
                         "[1] user  2026-03-01T10:00:01Z\n"
                         "  Please deploy the app, my key is \u2039redacted\u203a\n"
                         "\n"
                         "[2] assistant  2026-03-01T10:00:02Z\n"
                         "  I will run the deploy script.\n"
                         "\n"
                         "[3] tool call  2026-03-01T10:00:03Z\n"
                         "  Bash ./deploy.sh\n"
                         "\n"
                         "[4] tool result  2026-03-01T10:00:04Z\n"
                         "  t1 deployed with \u2039redacted\u203a\n"
                         "\n"
                         "[5] assistant  2026-03-01T10:00:05Z\n"
                         "  Deployed <script>x</script>.\n"
                         "\n");
}

TEST_F(ShowTest, JsonGivesOneObjectPerMessageWithItsKind) {
    const RunResult r = run({"show", "fe5e1c67-0001", "--json"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
    EXPECT_EQ(r.out.find(KEY), std::string::npos);
    const auto rows = lines(r.out);
    ASSERT_EQ(rows.size(), 5u);
    const std::vector<std::string> kinds = {"user", "assistant", "tool_call", "tool_result", "assistant"};
    const std::vector<std::string> roles = {"user", "assistant", "assistant", "user", "assistant"};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto doc = wendlow::json::parse_json(rows[i]);
        std::vector<std::string> keys;
        for (const auto& [key, value] : doc.members) keys.push_back(key);
        EXPECT_EQ(keys,
                  (std::vector<std::string>{"source", "session_id", "position", "timestamp", "role", "kind",
                                            "message_id", "source_path", "source_line", "text"}));
        EXPECT_EQ(doc.find("position")->as_int64(), static_cast<std::int64_t>(i + 1));
        EXPECT_EQ(doc.find("kind")->text, kinds[i]);
        EXPECT_EQ(doc.find("role")->text, roles[i]);
        EXPECT_EQ(doc.find("source_line")->as_int64(), static_cast<std::int64_t>(i + 1));
    }
}

TEST_F(ShowTest, SelectionsLeaveOutWhatWasNotAskedFor) {
    struct Case {
        std::vector<std::string> options;
        std::vector<std::string> headings;  // the message and gap lines, in order
    };
    const std::vector<Case> cases = {
        {{"--no-tools"}, {"[1] user", "[2] assistant", "[5] assistant"}},
        {{"--head", "2"}, {"[1] user", "[2] assistant"}},
        {{"--tail", "2"}, {"  ... 3 messages not shown ...", "[4] tool result", "[5] assistant"}},
        {{"--tail", "2", "--no-tools"}, {"  ... 1 message not shown ...", "[2] assistant", "[5] assistant"}},
        {{"--match", "script", "--around", "0"},
         {"  ... 1 message not shown ...", "[2] assistant", "  ... 2 messages not shown ...",
          "[5] assistant"}},
        {{"--match", "BASH", "--around", "1"},
         {"  ... 1 message not shown ...", "[2] assistant", "[3] tool call", "[4] tool result",
          "  ... 1 message not shown ..."}},
        {{"--head", "0"}, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"show", "fe5e1c67-0001"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const RunResult r = run(args);
        EXPECT_EQ(r.status, 0) << c.options[0] << r.err;
        std::vector<std::string> headings;
        for (const std::string& line : lines(r.out)) {
            if (line.rfind("[", 0) == 0) headings.push_back(line.substr(0, line.find("  2026")));
            if (line.rfind("  ...", 0) == 0) headings.push_back(line);
        }
        EXPECT_EQ(headings, c.headings) << c.options[0] << " " << c.options.back();
    }
    const RunResult none = run({"show", "fe5e1c67-0001", "--match", "nowhere", "--around", "1"});
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(lines(none.out).back(), "No message matches: nowhere");
}

TEST_F(ShowTest, OptionsThatCannotGoTogetherAreRefused) {
    struct Case {
        std::vector<std::string> options;
        std::string error;
    };
    const std::vector<Case> cases = {
        {{"--head", "1", "--tail", "1"}, "wendlow show: error: choose one of --head, --tail and --around\n"},
        {{"--around", "1"}, "wendlow show: error: --around needs --match\n"},
        {{"--tail", "-1"}, "wendlow show: error: argument --tail: must be zero or more\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"show", "fe5e1c67-0001"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const RunResult r = run(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, c.error);
        EXPECT_EQ(r.out, "");
    }
}

TEST_F(ShowTest, IdPrefixesNameOneSessionOrSayWhyNot) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string first_line;  // of standard output for brief and resume, of standard error for show
    };
    const std::string ambiguous =
        "Ambiguous session id prefix fe5e. Use one of: claude:fe5e1c67-0001, claude:fe5e1c67-0002";
    const std::vector<Case> cases = {
        {{"show", "fe5e1c67-0001", "--head", "0"}, 0, "claude:fe5e1c67-0001"},
        {{"show", "fe5e1c67-00", "--head", "0"},
         1,
         "Ambiguous session id prefix fe5e1c67-00. Use one of: "
         "claude:fe5e1c67-0001, claude:fe5e1c67-0002"},
        {{"show", "claude:fe5e1c67-0002", "--head", "0"}, 0, "claude:fe5e1c67-0002"},
        {{"show", "claude:fe5e1c67-000", "--head", "0"},
         1,
         "Ambiguous session id prefix claude:fe5e1c67-000. Use one of: claude:fe5e1c67-0001, "
         "claude:fe5e1c67-0002"},
        {{"show", "fe5e1c67-0002", "--source", "codex"}, 1, "No session found for codex:fe5e1c67-0002"},
        {{"show", "abc"}, 1, "No session found for abc"},
        {{"show", "claude:"}, 1, "No session found for claude:"},
        {{"brief", "fe5e1c67-0002"}, 0, "claude:fe5e1c67-0002"},
        {{"brief", "fe5e"}, 1, ambiguous},
        {{"brief", "f%"}, 1, "No session found for f%"},
        {{"resume", "fe5e1c67-0001"}, 0, "cd /work/app && claude --resume fe5e1c67-0001"},
        {{"resume", "claude:fe5e1c67-0001"}, 0, "cd /work/app && claude --resume fe5e1c67-0001"},
        {{"resume", "fe5e"}, 1, ambiguous},
        {{"resume", "zzz"}, 1, "No session found for zzz"},
    };
    for (const Case& c : cases) {
        const RunResult r = run(c.args);
        EXPECT_EQ(r.status, c.status) << c.args[1];
        const std::string& stream = (c.args[0] == "show" && c.status != 0) ? r.err : r.out;
        ASSERT_FALSE(lines(stream).empty()) << c.args[1];
        EXPECT_EQ(lines(stream).front(), c.first_line) << c.args[1];
        if (c.status != 0) {
            EXPECT_EQ(lines(stream).size(), 1u) << c.args[1];
        }
    }
}

TEST_F(ShowTest, BriefsLastUserIsWhatTheUserTypedNotAToolResult) {
    const RunResult r = run({"brief", "fe5e1c67-0001"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("\nlast user: Please deploy the app, my key is \u2039redacted\u203a\n"),
              std::string::npos)
        << r.out;
}

TEST_F(ShowTest, RecentListsTheNewestSessionsAsSearchDoes) {
    const RunResult text = run({"recent", "--limit", "5"});
    EXPECT_EQ(text.status, 0) << text.err;
    const auto out = lines(text.out);
    ASSERT_GE(out.size(), 2u);
    EXPECT_EQ(out[0], "[1] claude fe5e1c67-0002");
    EXPECT_NE(text.out.find("[2] claude fe5e1c67-0001\n"), std::string::npos);
    EXPECT_EQ(text.out.find('\x1b'), std::string::npos);

    const RunResult json = run({"recent", "--json", "--cwd", "/work/app"});
    EXPECT_EQ(json.status, 0);
    ASSERT_EQ(lines(json.out).size(), 1u);
    const auto doc = wendlow::json::parse_json(json.out);
    EXPECT_EQ(doc.find("result_id")->text, "claude:fe5e1c67-0001");
    EXPECT_EQ(doc.find("last_timestamp")->text, "2026-03-01T10:00:05Z");
    EXPECT_EQ(doc.find("title")->text, "Please deploy the app, my key is \u2039redacted\u203a");
    EXPECT_TRUE(doc.find("best_snippets")->items.empty());
    EXPECT_EQ(doc.find("actions")->find("resume_command")->text,
              "cd /work/app && claude --resume fe5e1c67-0001");

    const RunResult limited = run({"recent", "--limit", "1", "--json"});
    EXPECT_EQ(lines(limited.out).size(), 1u);
    const RunResult none = run({"recent", "--source", "codex"});
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(lines(none.out).front(), "No results.");
}

TEST_F(ShowTest, ExportWritesEachFormatMaskedAndEscaped) {
    const RunResult markdown = run({"export", "fe5e1c67-0001"});
    EXPECT_EQ(markdown.status, 0) << markdown.err;
    EXPECT_EQ(markdown.out.find(KEY), std::string::npos);
    EXPECT_EQ(markdown.out.rfind("# Please deploy the app, my key is \u2039redacted\u203a\n", 0), 0u)
        << markdown.out;
    EXPECT_NE(
        markdown.out.find("\n## 1\\. User · 2026\\-03\\-01T10:00:01Z\n\nPlease deploy the app, my key is "
                          "\u2039redacted\u203a\n"),
        std::string::npos)
        << markdown.out;
    EXPECT_NE(
        markdown.out.find("\n<details>\n<summary>3. Tool call · 2026-03-01T10:00:03Z</summary>\n\n```text\n"
                          "Bash ./deploy.sh\n```\n\n</details>\n"),
        std::string::npos)
        << markdown.out;
    EXPECT_NE(markdown.out.find("Deployed &lt;script&gt;x&lt;/script&gt;\\."), std::string::npos);

    const RunResult html = run({"export", "fe5e1c67-0001", "--format", "html"});
    EXPECT_EQ(html.status, 0);
    EXPECT_EQ(html.out.find(KEY), std::string::npos);
    EXPECT_EQ(html.out.find("<script"), std::string::npos);
    EXPECT_NE(html.out.find("Deployed &lt;script&gt;x&lt;/script&gt;."), std::string::npos);
    EXPECT_NE(html.out.find("<details class=\"tool\"><summary>4. Tool result<time>2026-03-01T10:00:04Z</time>"
                            "</summary><pre>t1 deployed with \u2039redacted\u203a</pre></details>"),
              std::string::npos);
    EXPECT_EQ(html.out.find("http://"), std::string::npos);
    EXPECT_EQ(html.out.find("https://"), std::string::npos);

    const RunResult json = run({"export", "claude:fe5e1c67-0001", "--format", "json", "--no-tools"});
    EXPECT_EQ(json.status, 0);
    EXPECT_EQ(json.out.find(KEY), std::string::npos);
    const auto doc = wendlow::json::parse_json(json.out);
    EXPECT_EQ(doc.find("session")->find("message_count")->as_int64(), 5);
    EXPECT_EQ(doc.find("session")->find("resume_command")->text,
              "cd /work/app && claude --resume fe5e1c67-0001");
    const auto& messages = doc.find("messages")->items;
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[2].find("position")->as_int64(), 5);
}

TEST_F(ShowTest, ExportOfSeveralSessionsWritesOnePrivateFileEach) {
    const std::string folder = box.path("out/sessions");
    const RunResult r =
        run({"export", "fe5e1c67-0001", "claude:fe5e1c67-0002", "--format", "html", "-o", folder});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string first = folder + "/claude-fe5e1c67-0001.html";
    const std::string second = folder + "/claude-fe5e1c67-0002.html";
    EXPECT_EQ(r.out, "Wrote " + first + " (5 messages)\nWrote " + second + " (1 messages)\n");
    EXPECT_EQ(permission_bits(first), 0600u);
    EXPECT_NE(read_file(second).find("second session"), std::string::npos);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 2);

    const std::string file = box.path("one.md");
    const RunResult one = run({"export", "fe5e1c67-0002", "--output", file});
    EXPECT_EQ(one.status, 0);
    EXPECT_EQ(one.out, "Wrote " + file + " (1 messages)\n");
    EXPECT_NE(read_file(file).find("second session"), std::string::npos);

    const RunResult refused = run({"export", "fe5e1c67-0001", "fe5e1c67-0002"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.err, "wendlow export: error: several sessions need -o DIR (one file each)\n");
    const RunResult missing = run({"export", "fe5e1c67-0001", "nothing", "-o", box.path("none")});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "No session found for nothing\n");
    EXPECT_FALSE(fs::exists(box.path("none")));
}

}  // namespace

namespace {

// At a terminal: wrapped to its width, coloured, and handed to the pager when
// longer than the screen (a recording `less` on PATH stands in for it).
class ShowAtTerminal : public ShowTest {
protected:
    void SetUp() override {
        ShowTest::SetUp();
        const std::string less = box.write_file("bin/less",
                                                "#!/bin/sh\n"
                                                "printf '%s\\n' \"$@\" > \"$PAGER_ARGS\"\n"
                                                "cat > \"$PAGER_INPUT\"\n");
        fs::permissions(less, fs::perms::owner_all);
    }

    PtyResult show(const std::vector<std::string>& options, unsigned short columns,
                   std::vector<std::pair<std::string, std::optional<std::string>>> extra = {}) {
        std::vector<std::string> args = {"--db", db, "show", "fe5e1c67-0001"};
        args.insert(args.end(), options.begin(), options.end());
        // The caller's variables last, so that they win.
        extra.insert(extra.begin(), {{"PATH", box.path("bin") + ":/usr/bin:/bin"},
                                     {"PAGER", std::nullopt},
                                     {"NO_COLOR", std::nullopt},
                                     {"TERM", "xterm"},
                                     {"LANG", "C.UTF-8"},
                                     {"PAGER_ARGS", box.path("pager-args.txt")},
                                     {"PAGER_INPUT", box.path("pager-input.txt")}});
        return run_in_pty(WENDLOW_BINARY, args, box.environment(extra), box.root().string(), columns, "", 20);
    }
};

TEST_F(ShowAtTerminal, LongOutputGoesToThePagerOpenedAtTheFirstHitWrappedAndColoured) {
    const PtyResult r = show({"--match", "bash"}, 40);
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(lines(read_file(box.path("pager-args.txt"))), (std::vector<std::string>{"-R", "+/^\\[3\\] "}));
    const std::string paged = read_file(box.path("pager-input.txt"));
    EXPECT_NE(paged.find("[1] \x1b[1;36muser\x1b[0m  \x1b[2m2026-03-01T10:00:01Z\x1b[0m\n"),
              std::string::npos)
        << paged;
    EXPECT_NE(paged.find("[3] \x1b[35mtool call\x1b[0m"), std::string::npos) << paged;
    EXPECT_NE(paged.find("  \x1b[1;31mBash\x1b[0m ./deploy.sh\n"), std::string::npos) << paged;
    // 38 cells a line after the indent.
    EXPECT_NE(paged.find("  Please deploy the app, my key is\n  \u2039redacted\u203a\n"), std::string::npos)
        << paged;
    EXPECT_EQ(paged.find(KEY), std::string::npos);
}

TEST_F(ShowAtTerminal, OutputThatFitsIsPrintedAndNoColorIsPlain) {
    const PtyResult fits = show({"--head", "1"}, 100);
    EXPECT_EQ(fits.status, 0);
    EXPECT_FALSE(fs::exists(box.path("pager-input.txt")));
    EXPECT_NE(fits.output.find("[1] \x1b[1;36muser\x1b[0m"), std::string::npos) << fits.output;

    const PtyResult plain = show({}, 100, {{"NO_COLOR", "1"}});
    EXPECT_EQ(plain.status, 0);
    const std::string paged = read_file(box.path("pager-input.txt"));
    EXPECT_EQ(paged.find('\x1b'), std::string::npos);
    EXPECT_NE(paged.find("[4] tool result  2026-03-01T10:00:04Z\n"), std::string::npos) << paged;
    EXPECT_EQ(lines(read_file(box.path("pager-args.txt"))), std::vector<std::string>{"-R"});
}

TEST(Pager, CommandsPassThePatternAsOneArgumentAndOnlyToLess) {
    using wendlow::cli::pager_command;
    using Words = std::vector<std::string>;
    EXPECT_EQ(pager_command(nullptr, ""), (Words{"less", "-R"}));
    EXPECT_EQ(pager_command("", "^\\[3\\] "), (Words{"less", "-R", "+/^\\[3\\] "}));
    EXPECT_EQ(pager_command("less -S", "^x"), (Words{"/bin/sh", "-c", "less -S \"$@\"", "sh", "+/^x"}));
    EXPECT_EQ(pager_command("/usr/bin/less", "^x"),
              (Words{"/bin/sh", "-c", "/usr/bin/less \"$@\"", "sh", "+/^x"}));
    EXPECT_EQ(pager_command("more", "^x"), (Words{"/bin/sh", "-c", "more \"$@\"", "sh"}));
    EXPECT_EQ(wendlow::cli::line_start_pattern("[12] a.b$"), "^\\[12\\] a\\.b\\$");
}

}  // namespace

namespace {

// Marking tool traffic changes what `show` and `brief` say, and nothing that
// `search` prints: the same index with the marks taken out answers alike.
TEST_F(ShowTest, SearchOutputIsTheSameWithOrWithoutToolMarks) {
    auto searches = [&] {
        std::vector<std::string> out;
        for (const char* query : {"deploy", "Bash deployed", "script"}) {
            out.push_back(run({"search", query}).out);
            std::string json = run({"search", "--json", query}).out;
            for (std::size_t at = json.find("\"index_age_seconds\": "); at != std::string::npos;
                 at = json.find("\"index_age_seconds\": ", at + 1))
                json.erase(at + 21, json.find_first_of(",}", at) - at - 21);
            out.push_back(json);
        }
        return out;
    };
    const auto marked = searches();
    ASSERT_EQ(sql_rows(db, "SELECT count(*) FROM messages WHERE metadata_json LIKE '%\"tool\"%'")[0][0], "2");
    sql_exec(
        db,
        "UPDATE messages SET metadata_json = replace(replace(metadata_json, ', \"tool\": \"call\"', ''), "
        "', \"tool\": \"result\"', '')");
    ASSERT_EQ(sql_rows(db, "SELECT count(*) FROM messages WHERE metadata_json LIKE '%\"tool\"%'")[0][0], "0");
    EXPECT_EQ(searches(), marked);
    EXPECT_NE(marked[0].find("[1] claude fe5e1c67-0001"), std::string::npos) << marked[0];
}

// A reader that quits the pager early ends the writing, not the process.
TEST_F(ShowAtTerminal, APagerQuitEarlyEndsTheOutputQuietly) {
    std::string rows;
    for (int i = 0; i < 3000; ++i)
        rows +=
            R"({"type": "user", "sessionId": "fe5e1c67-0001", "cwd": "/work/app", "uuid": "x)" +
            std::to_string(i) +
            R"(", "timestamp": "2026-03-01T11:00:00Z", "message": {"role": "user", "content": "a long line of )"
            R"(words to fill the pipe, again and again and again"}})"
            "\n";
    box.write_file("home/.claude/projects/app/fe5e1c67-0001.jsonl", rows);
    ASSERT_EQ(run({"refresh", "--home", box.home(), "--source", "claude"}).status, 0);
    const std::string less = box.write_file("bin/less", "#!/bin/sh\nhead -n 1 > \"$PAGER_INPUT\"\n");
    fs::permissions(less, fs::perms::owner_all);
    const PtyResult r = show({}, 80);
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(read_file(box.path("pager-input.txt")), "claude:fe5e1c67-0001\n");
}

}  // namespace
