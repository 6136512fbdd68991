// What --help says at each level: every option and positional argument with
// the text and default the manual page gives it, and the picker's keys.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.hpp"

using wendlow::testing::RunResult;
using wendlow::testing::Sandbox;

namespace {

// Each case pairs a command line with a fragment its standard output must contain. Only fragments
// are matched, so a page can gain options without breaking this test, but the spacing and line
// breaks inside a fragment must match exactly.
TEST(HelpPages, ShowTheManualPagesTextsAndDefaults) {
    struct Case {
        std::vector<std::string> args;
        std::string line;
    };
    // Help text starts after 24 characters. "  --limit LIMIT" takes 15, so 9 spaces pad it; "
    // --min-recall MIN_RECALL" takes 25 and leaves no room, so its text begins on the next line
    // behind 24 spaces. A fragment without a final newline checks just the start of its text.
    const std::vector<Case> cases = {
        {{"search", "--help"}, "  --limit LIMIT         Number of sessions to show (default 10)\n"},
        {{"search", "--help"}, "  query                 Words to search for;"},
        {{"refresh", "--help"},
         "  --home HOME           Home directory whose agent stores are read (default: the\n"
         "                        user's home directory)\n"},
        {{"eval", "--help"},
         "  --min-recall MIN_RECALL\n"
         "                        Recall that the evaluation must reach to pass (default\n"
         "                        0.9)\n"},
        {{"eval", "--help"}, "  eval_file             JSON file of cases"},
        {{"bench", "--help"}, "  --limit LIMIT         Number of results per query (default 5)\n"},
        {{"sources", "add", "--help"},
         "  --session-key SESSION_KEY\n"
         "                        Dotted key of the session id (default sessionId)\n"},
        {{"sources", "add", "--help"},
         "  --resume-template RESUME_TEMPLATE\n"
         "                        Command that resumes a session, with {session_id}, {cwd}\n"},
        {{"--help"}, "    skill               Export the bundled agent skill folder and print its path\n"},
        {{"pick", "--help"}, "\nkeys:\n"},
        {{"pick", "--help"}, "  Ctrl-S, Ctrl-R        next, previous source filter\n"},
        {{"pick", "--help"}, "  Enter                 run the session's resume command (shown first)\n"},
    };
    Sandbox box;
    for (const Case& c : cases) {
        const RunResult r = box.run(c.args);
        EXPECT_EQ(r.status, 0) << c.args.front();
        // On failure both the fragment and the whole page are printed, since a wrong wrap is hard
        // to spot from the fragment alone.
        EXPECT_NE(r.out.find(c.line), std::string::npos) << c.line << "\n---\n" << r.out;
    }
}

// No line of a command's help page is wider than 80 columns (the program's
// own page names every command in one unbreakable word, as argparse does).
TEST(HelpPages, StayWithinEightyColumns) {
    Sandbox box;
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"search", "--help"},
                                               {"refresh", "--help"},
                                               {"sources", "add", "--help"},
                                               {"pick", "--help"},
                                               {"eval", "--help"},
                                               {"bench", "--help"}}) {
        // The exit status is left to the test above, which runs these same commands. The width is
        // counted in bytes: a line of exactly 80 passes, and a non-ASCII character would count
        // more than once.
        const RunResult r = box.run(args);
        for (const std::string& line : wendlow::testing::lines(r.out))
            EXPECT_LE(line.size(), 80u) << args.front() << ": " << line;
    }
}

}  // namespace
