// End to end, the reading rules where one session's facts come from more
// than one place: a pi session in two files reopened from one file by every
// command, Cursor bubbles that share an id each kept, and a folder filter
// given empty.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../fixtures/sqlite_stores.hpp"
#include "harness.hpp"

namespace {

namespace fs = std::filesystem;
using wendlow::testing::lines;
using wendlow::testing::RunResult;
using wendlow::testing::Sandbox;
using wendlow::testing::sql_rows;

struct ReaderRules : ::testing::Test {
    Sandbox box;
    std::string db = box.path("db/index.sqlite");

    RunResult wendlow(std::vector<std::string> args) const {
        args.insert(args.begin(), {"--db", db});
        return box.run(args);
    }
    RunResult refresh() const { return wendlow({"refresh", "--home", box.home()}); }

    // The line of `text` that starts with `prefix` (after its indent), or "".
    static std::string line_starting(const std::string& text, const std::string& prefix) {
        for (const std::string& line : lines(text)) {
            const auto start = line.find_first_not_of(' ');
            if (start != std::string::npos && line.compare(start, prefix.size(), prefix) == 0)
                return line.substr(start);
        }
        return {};
    }
};

std::string pi_header(const std::string& id) {
    return R"({"type":"session","id":")" + id +
           R"(","timestamp":"2025-03-01T10:00:00.000Z","cwd":"/w/pi"})"
           "\n";
}

std::string pi_message(const std::string& time, const std::string& role, const std::string& text) {
    return R"({"type":"message","timestamp":")" + time + R"(","message":{"role":")" + role +
           R"(","content":[{"type":"text","text":")" + text +
           R"("}]}})"
           "\n";
}

// The session's rows sit in two files: search printed the file of its best
// match, resume and brief the file of its first row. Every command now names
// the file of its latest row, the one pi wrote last.
TEST_F(ReaderRules, APiSessionInTwoFilesIsReopenedFromOneFileByEveryCommand) {
    const std::string sessions = "home/.pi/agent/sessions/--w-pi--/";
    const std::string older = box.write_file(
        sessions + "2025-03-01T10-00-00_p1.jsonl",
        pi_header("p1") + pi_message("2025-03-01T10:00:01.000Z", "user", "zephyr zephyr zephyr plan") +
            pi_message("2025-03-01T10:00:02.000Z", "assistant", "planned"));
    const std::string newer =
        box.write_file(sessions + "2025-03-02T09-00-00_p1.jsonl",
                       pi_header("p1") + pi_message("2025-03-02T09:00:01.000Z", "user", "zephyr once more") +
                           pi_message("2025-03-02T09:00:02.000Z", "assistant", "done"));
    ASSERT_EQ(refresh().status, 0);
    const std::string command = "cd /w/pi && pi --session " + newer;

    const RunResult search = wendlow({"search", "zephyr"});
    ASSERT_EQ(search.status, 0) << search.err;
    EXPECT_EQ(line_starting(search.out, "resume:"), "resume: " + command) << search.out;
    const RunResult resume = wendlow({"resume", "pi:p1"});
    EXPECT_EQ(resume.status, 0);
    EXPECT_EQ(resume.out, command + "\n");
    const RunResult brief = wendlow({"brief", "pi:p1"});
    EXPECT_EQ(brief.status, 0);
    EXPECT_NE(brief.out.find(command), std::string::npos) << brief.out;
    // The best match is in the older file, and --json still says so; the
    // command names the newer.
    const RunResult json = wendlow({"search", "--json", "zephyr"});
    EXPECT_NE(json.out.find("\"source_path\": \"" + older + "\""), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"resume_command\": \"" + command + "\""), std::string::npos) << json.out;
}

// `search --cwd ""` failed with "filesystem error: cannot make absolute
// path"; an empty folder, as an unset shell variable gives, is a usage error.
TEST_F(ReaderRules, AnEmptyFolderFilterIsAUsageError) {
    for (const std::vector<std::string>& args : {std::vector<std::string>{"search", "--cwd", "", "zephyr"},
                                                 {"search", "--cwd=", "zephyr"},
                                                 {"pick", "--cwd", "", "--print"}}) {
        const RunResult r = wendlow(args);
        EXPECT_EQ(r.status, 2) << args[0];
        EXPECT_EQ(r.out, "");
        const std::vector<std::string> err = lines(r.err);
        ASSERT_FALSE(err.empty());
        EXPECT_EQ(err.back(),
                  "wendlow " + args[0] + ": error: argument --cwd: expected a folder, got an empty value");
        EXPECT_EQ(r.err.find("filesystem error"), std::string::npos);
    }
    EXPECT_FALSE(fs::exists(db));
}

// Two bubbles with one id in one 2024 Cursor store: the report counted two
// messages and the index kept one.
TEST_F(ReaderRules, CursorBubblesSharingAnIdAreBothIndexed) {
    const std::string store = box.path("home/.config/Cursor/User/workspaceStorage/abc/state.vscdb");
    fs::create_directories(fs::path(store).parent_path());
    {
        wendlow::fixtures::FixtureDb cursor(store);
        wendlow::fixtures::create_cursor_tables(cursor, false, true);
        wendlow::fixtures::put_kv(
            cursor, "ItemTable", std::string("composer.composerData"),
            std::string(
                R"({"allComposers": [{"composerId": "K1", "createdAt": 1731784617890, "conversation": [)"
                R"({"type": 1, "bubbleId": "b1", "text": "quasar first"},)"
                R"({"type": 2, "bubbleId": "b1", "text": "quasar second"}]}]})"));
    }
    const RunResult first = refresh();
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_NE(first.out.find("  cursor: 2\n"), std::string::npos) << first.out;
    EXPECT_EQ(sql_rows(db, "SELECT message_id, text FROM messages WHERE source = 'cursor' ORDER BY id"),
              (std::vector<std::vector<std::string>>{{"b1", "quasar first"}, {"b1:K1:2", "quasar second"}}));
}

}  // namespace
