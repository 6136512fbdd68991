// --color=always|never|auto: colour into a pipe for `less -R`, none at a
// terminal when asked, the terminal's choice otherwise.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.hpp"
#include "pty_run.hpp"
#include "refresh_fixtures.hpp"

using wendlow::testing::RunResult;
using wendlow::testing::Sandbox;

namespace {

TEST(Color, AlwaysNeverAndAutoThroughAPipeAndAtATerminal) {
    Sandbox box;
    const std::string db = box.path("db/index.sqlite");
    wendlow::testing::write_codex_session(box, "2024/01/01/a.jsonl", "a", {"alpha flaky test"});
    ASSERT_EQ(box.run({"--db", db, "refresh", "--home", box.home()}).status, 0);
    const auto has_escape = [](const std::string& text) { return text.find("\x1b[") != std::string::npos; };
    struct Case {
        std::vector<std::string> color;
        bool pipe_colour;
        bool terminal_colour;
    };
    const std::vector<Case> cases = {
        {{}, false, true},
        {{"--color=auto"}, false, true},
        {{"--color=always"}, true, true},
        {{"--color", "never"}, false, false},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--db", db};
        args.insert(args.end(), c.color.begin(), c.color.end());
        args.insert(args.end(), {"search", "flaky"});
        const RunResult piped = box.run(args);
        EXPECT_EQ(piped.status, 0) << piped.err;
        EXPECT_EQ(has_escape(piped.out), c.pipe_colour) << (c.color.empty() ? "" : c.color.back());
        const wendlow::testing::PtyResult shown =
            wendlow::testing::run_in_pty(WENDLOW_BINARY, args, box.environment(), box.root().string());
        EXPECT_EQ(has_escape(shown.output), c.terminal_colour) << (c.color.empty() ? "" : c.color.back());
    }
    // always wins over NO_COLOR, as an explicit choice does in grep and ls.
    wendlow::testing::RunOptions options;
    options.env = {{"NO_COLOR", "1"}};
    EXPECT_TRUE(has_escape(box.run({"--db", db, "--color=always", "search", "flaky"}, options).out));
    // JSON never carries colour.
    EXPECT_FALSE(has_escape(box.run({"--db", db, "--color=always", "search", "--json", "flaky"}).out));
    const RunResult bad = box.run({"--db", db, "--color=sometimes", "stats"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find("--color"), std::string::npos) << bad.err;
}

}  // namespace
