// The picker's conversation view driven in a real terminal (tmux): opened on
// the highlighted session at its best hit, stepped through with n, searched
// with /, left with Esc (query and selection kept), and Enter resumes.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "harness.hpp"
#include "pick/text_cells.hpp"
#include "tmux_pane.hpp"

namespace {

using namespace wendlow::testing;
namespace fs = std::filesystem;

// A Claude Code session of `count` messages; message i (from 1) says "line
// i", with `words` added to the messages named in it.
std::string long_session(const std::string& id, const std::string& cwd, int count,
                         const std::vector<std::pair<int, std::string>>& words) {
    // Builds one JSON object per line, numbered from 1, so the message numbers the view shows can
    // be compared directly with `i`.
    std::string out;
    for (int i = 1; i <= count; ++i) {
        std::string text = "line " + std::to_string(i);
        for (const auto& [at, word] : words)
            if (at == i) text += " " + word;
        // Odd messages are the user's and even ones the assistant's, which is why the tests expect
        // "[55] user" but "[30] assistant".
        const std::string role = i % 2 ? "user" : "assistant";
        // User content is a plain JSON string, assistant content a list with one text block. The
        // text goes in unescaped, so added words must hold no quotes or backslashes.
        const std::string content =
            i % 2 ? "\"" + text + "\"" : R"([{"type": "text", "text": ")" + text + "\"}]";
        char stamp[32];
        // One second per message keeps the stamps rising: message 55 gets 10:00:55 and message 80
        // gets 10:01:20. Minutes stay below 60 up to message 3599.
        std::snprintf(stamp, sizeof stamp, "2025-04-01T10:%02d:%02d.000Z", i / 60, i % 60);
        out += R"({"type": ")" + role + R"(", "cwd": ")" + cwd + R"(", "sessionId": ")" + id +
               R"(", "uuid": "m)" + std::to_string(i) + R"(", "timestamp": ")" + stamp +
               R"(", "message": {"role": ")" + role + R"(", "content": )" + content + "}}\n";
    }
    return out;
}

// Stands in for the agent: writes its working folder on the first line of $AGENT_RECORD, then one
// argument per line, so record[1] is the first argument.
const char* const FAKE_AGENT =
    "#!/bin/sh\n"
    "{ pwd; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > \"$AGENT_RECORD\"\n";

// Gives each test its own sandbox with two indexed sessions that both match "beacon", and a fake
// agent to be resumed. A skip or a failed assertion in SetUp keeps the test body from running.
class PickConversation : public ::testing::Test {
protected:
    void SetUp() override {
        if (!tmux_available()) GTEST_SKIP() << "tmux is not installed";
        wendlow::pick::ensure_utf8_ctype();
        db = box.path("db/index.sqlite");
        const std::string work = box.make_dir("work/a");
        box.write_file("home/.claude/projects/a/aaaa0000-0000-4000-8000-000000000001.jsonl",
                       long_session("aaaa0000-0000-4000-8000-000000000001", work, 80,
                                    {{30, "beacon"}, {55, "beacon"}, {70, "zebra"}}));
        box.write_file("home/.claude/projects/a/bbbb0000-0000-4000-8000-000000000002.jsonl",
                       long_session("bbbb0000-0000-4000-8000-000000000002", work, 3, {{2, "beacon beacon"}}));
        const std::string agent = box.write_file("bin/claude", FAKE_AGENT);
        // The shell script needs its execute bit to be started as a command.
        fs::permissions(agent, fs::perms::owner_all);
        ASSERT_EQ(box.run({"--db", db, "refresh", "--home", box.home()}).status, 0);
    }

    std::vector<std::string> pane_env() const {
        // The sandbox's bin comes first in PATH, so `claude` resolves to the fake agent even where
        // a real one is installed.
        std::vector<std::string> env = {"PATH=" + box.path("bin") + ":/usr/bin:/bin",
                                        "HOME=" + box.home(),
                                        "XDG_DATA_HOME=" + box.data_home(),
                                        "XDG_CONFIG_HOME=" + box.config_home(),
                                        "SHELL=/bin/sh",
                                        "TERM=screen",
                                        "LANG=C.UTF-8",
                                        "PS1=$ ",
                                        "AGENT_RECORD=" + box.path("record.txt")};
        for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
            // Unset variables are left out instead of being passed on empty.
            if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
        }
        return env;
    }

    // The `;` records the exit status however the picker ends. status.txt is relative, so the pane
    // has to start in the sandbox's root, where the tests look for it.
    std::string pick_line() const {
        return "'" + std::string(WENDLOW_BINARY) + "' --db '" + db + "' pick --home '" + box.home() +
               "' beacon; echo $? > status.txt";
    }

    Sandbox box;
    std::string db;
};

// The row of the screen that starts with `prefix`, or "".
std::string row_starting(const std::string& screen, const std::string& prefix) {
    // `rfind` with position 0 can match only at the start of the line, so this is a prefix test.
    for (const std::string& line : lines(screen))
        if (line.rfind(prefix, 0) == 0) return line;
    return "";
}

TEST_F(PickConversation, OpensAtTheHitStepsFindsGoesBackAndResumes) {
    TmuxPane pane(pane_env(), box.root().string(), 90, 20);
    pane.run(pick_line());
    ASSERT_TRUE(pane.wait_for_text("2 sessions · ")) << pane.screen();
    ASSERT_TRUE(pane.wait_for_text("^O read")) << pane.screen();
    // The second result is the long session (the short one says beacon twice).
    pane.keys({"Down"});
    pane.keys({"C-o"});
    // At the best snippet's message.
    ASSERT_TRUE(pane.wait_for_text("aaaa0000-0000-4000-8000-000000000001 · message 55 of 80"))
        << pane.screen();
    EXPECT_NE(pane.screen().find("[55] user  2025-04-01T10:00:55.000Z"), std::string::npos) << pane.screen();
    EXPECT_NE(pane.screen().find("  line 55 beacon"), std::string::npos);
    EXPECT_NE(pane.screen().find("Esc back"), std::string::npos);

    // N steps to the hit above, from 55 to 30; n then returns to 55.
    pane.keys({"N"});
    ASSERT_TRUE(pane.wait_for_text("· message 30 of 80")) << pane.screen();
    EXPECT_NE(pane.screen().find("[30] assistant  2025-04-01T10:00:30.000Z"), std::string::npos)
        << pane.screen();
    pane.keys({"n"});
    ASSERT_TRUE(pane.wait_for_text("· message 55 of 80")) << pane.screen();
    // No "beacon" follows message 55 (message 70 has only "zebra"), so this step reports the end
    // and does not wrap round to 30.
    pane.keys({"n"});
    ASSERT_TRUE(pane.wait_for_text("no more hits below")) << pane.screen();

    pane.type("/zeb");
    ASSERT_TRUE(pane.wait_for_text("/zeb")) << pane.screen();
    pane.keys({"Enter"});
    ASSERT_TRUE(pane.wait_for_text("· message 70 of 80")) << pane.screen();
    EXPECT_EQ(row_starting(pane.screen(), "  line 70"), "  line 70 zebra");

    // Each message takes three rows: heading, text and a blank. Four rows below the heading of 70
    // is the text row of 71; 17 rows up from there is the blank row that ends 65.
    pane.keys({"Down", "Down", "Down", "Down"});
    ASSERT_TRUE(pane.wait_for_text("· message 71 of 80")) << pane.screen();
    pane.keys({"PPage"});  // 17 rows up, to the blank row under message 65
    ASSERT_TRUE(pane.wait_for([](const std::string& s) {
        return s.find("· message 65 of 80") != std::string::npos;
    })) << pane.screen();

    // Back in the list: the query and the selection as they were.
    pane.keys({"Escape"});
    // Enter resumes from the view too, so the list must be back on screen before the key is sent,
    // or the selection would go untested.
    ASSERT_TRUE(pane.wait_for_text("2 sessions · ")) << pane.screen();
    EXPECT_NE(lines(pane.screen()).front().find("beacon"), std::string::npos) << pane.screen();
    pane.keys({"Enter"});
    // The agent runs in the pane's own process, so its record appears some time after the key is
    // sent.
    ASSERT_TRUE(wait_for_file(box.path("record.txt")));
    const auto record = lines(read_file(box.path("record.txt")));
    // Stops the test before the indexing below could run past the end of a short record.
    ASSERT_GE(record.size(), 3u);
    EXPECT_EQ(record[1], "--resume");
    EXPECT_EQ(record[2], "aaaa0000-0000-4000-8000-000000000001");
}

TEST_F(PickConversation, EnterInTheViewResumesTheSessionRead) {
    TmuxPane pane(pane_env(), box.root().string(), 90, 20);
    pane.run(pick_line());
    ASSERT_TRUE(pane.wait_for_text("2 sessions · ")) << pane.screen();
    // With no Down first, the top result opens: the short session, at message 2, the one holding
    // both beacons.
    pane.keys({"C-o"});
    ASSERT_TRUE(pane.wait_for_text("bbbb0000-0000-4000-8000-000000000002 · message 2 of 3")) << pane.screen();
    pane.keys({"Enter"});
    ASSERT_TRUE(wait_for_file(box.path("record.txt")));
    const auto record = lines(read_file(box.path("record.txt")));
    ASSERT_GE(record.size(), 3u);
    EXPECT_EQ(record[2], "bbbb0000-0000-4000-8000-000000000002");
    // The shell creates this file only once the picker's command has ended.
    ASSERT_TRUE(wait_for_file(box.path("status.txt")));
}

}  // namespace
