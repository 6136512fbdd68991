// The program's entry: the command line as a whole, before any command runs.

#include <gtest/gtest.h>

#include <filesystem>

#include "harness.hpp"

namespace {

using wendlow::testing::lines;
using wendlow::testing::Sandbox;

// Turns an argument list into a label for failure messages, so a failing row of a table can be
// identified. Nothing is quoted, and an empty list gives just "wendlow".
std::string joined(const std::vector<std::string>& args) {
    std::string out = "wendlow";
    for (const auto& a : args) out += " " + a;
    return out;
}

TEST(Entry, VersionPrintsNameAndVersion) {
    Sandbox box;
    auto r = box.run({"--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "wendlow 1.2.2\n");
    EXPECT_EQ(r.err, "");
}

TEST(Entry, HelpAtEveryLevelGoesToStdoutWithStatusZero) {
    struct Case {
        std::vector<std::string> args;
        // Compared as a prefix, so a row fixes the command and its first options while the rest of
        // the usage line is free to change.
        std::string usage_prefix;
    };
    // Beyond one row per command, some rows cover how help is found: after a global option that
    // takes a value (--db x --help), after an option placed between a command and its subcommand
    // (sources --json add --help), and from the unfinished spelling --he.
    const std::vector<Case> cases = {
        {{"-h"}, "usage: wendlow [-h] [--version]"},
        {{"--help"}, "usage: wendlow [-h] [--version]"},
        {{"--db", "x", "--help"}, "usage: wendlow [-h]"},
        {{"sources", "-h"}, "usage: wendlow sources [-h]"},
        {{"sources", "--json", "add", "--help"}, "usage: wendlow sources add [-h] --path PATH"},
        {{"sources", "remove", "-h"}, "usage: wendlow sources remove [-h] [--purge] name"},
        {{"refresh", "-h"}, "usage: wendlow refresh [-h]"},
        {{"index", "-h"}, "usage: wendlow index [-h]"},
        {{"start", "-h"}, "usage: wendlow start [-h]"},
        {{"search", "--he"}, "usage: wendlow search [-h]"},
        {{"doctor", "-h"}, "usage: wendlow doctor [-h]"},
        {{"brief", "-h"}, "usage: wendlow brief [-h]"},
        {{"resume", "-h"}, "usage: wendlow resume [-h]"},
        {{"eval", "-h"}, "usage: wendlow eval [-h]"},
        {{"bench", "-h"}, "usage: wendlow bench [-h]"},
        {{"stats", "-h"}, "usage: wendlow stats [-h]"},
        {{"skill", "-h"}, "usage: wendlow skill [-h]"},
    };
    Sandbox box;
    for (const auto& c : cases) {
        auto r = box.run(c.args);
        EXPECT_EQ(r.status, 0) << joined(c.args);
        EXPECT_EQ(r.out.rfind(c.usage_prefix, 0), 0u) << joined(c.args) << "\n" << r.out;
        // The leading newline makes sure the "options:" heading starts a line of its own and that
        // -h comes first beneath it.
        EXPECT_NE(r.out.find("\noptions:\n  -h, --help"), std::string::npos) << joined(c.args);
        EXPECT_EQ(r.err, "") << joined(c.args);
    }
    // Help never touches the index or the profile file.
    EXPECT_TRUE(std::filesystem::is_empty(box.data_home()));
}

TEST(Entry, CommandLineErrorsPrintUsageAndOneErrorLine) {
    struct Case {
        std::vector<std::string> args;
        std::string usage_prefix;
        // Also a prefix, matched against the last line of standard error. This lets a row stop
        // short of long endings such as the list of valid commands.
        std::string error;
    };
    // Which parser complains matters as much as the message. An unknown option before the command
    // is reported by "wendlow", whereas --db after "stats" is reported by "wendlow stats", since
    // that global option is refused once a command has begun. The limit 1001 is one past the
    // largest accepted value, 1000.
    const std::vector<Case> cases = {
        {{}, "usage: wendlow [-h]", "wendlow: error: the following arguments are required: command"},
        {{"bogus"},
         "usage: wendlow [-h]",
         "wendlow: error: argument command: invalid choice: 'bogus' (choose from"},
        {{"--nope", "stats"}, "usage: wendlow [-h]", "wendlow: error: unrecognized arguments: --nope"},
        {{"stats", "--db", "D"},
         "usage: wendlow stats [-h]",
         "wendlow stats: error: unrecognized arguments: --db"},
        {{"sources", "frob"},
         "usage: wendlow sources [-h]",
         "wendlow sources: error: argument sources_command:"},
        {{"sources", "add", "n"},
         "usage: wendlow sources add [-h]",
         "wendlow sources add: error: the following arguments are required: --path"},
        {{"search"},
         "usage: wendlow search [-h]",
         "wendlow search: error: the following arguments are required: query"},
        {{"search", "a", "--limit", "5", "b"},
         "usage: wendlow search [-h]",
         "wendlow search: error: unrecognized arguments: b"},
        {{"search", "--limit", "x", "q"},
         "usage: wendlow search [-h]",
         "wendlow search: error: argument --limit: invalid int value: 'x'"},
        {{"search", "--limit", "1001", "q"},
         "usage: wendlow search [-h]",
         "wendlow search: error: argument --limit: invalid value: '1001' (at most 1000)"},
        {{"index", "--days"},
         "usage: wendlow index [-h]",
         "wendlow index: error: argument --days: expected one argument"},
        {{"refresh", "--days", "x"},
         "usage: wendlow refresh [-h]",
         "wendlow refresh: error: argument --days: invalid float value: 'x'"},
        {{"eval", "q", "--min-recall", "high"},
         "usage: wendlow eval [-h]",
         "wendlow eval: error: argument --min-recall: invalid float value: 'high'"},
        {{"brief"},
         "usage: wendlow brief [-h]",
         "wendlow brief: error: the following arguments are required"},
    };
    Sandbox box;
    for (const auto& c : cases) {
        auto r = box.run(c.args);
        // Status 2 sets a refused command line apart from status 1, which a failure during the run
        // gives, as in the test of unwritable output below.
        EXPECT_EQ(r.status, 2) << joined(c.args);
        EXPECT_EQ(r.out, "") << joined(c.args);
        auto err = lines(r.err);
        // The usage and the error must be two different lines. With just one line front() and
        // back() would be the same, and with none they would be undefined, so the test stops here.
        ASSERT_GE(err.size(), 2u) << joined(c.args) << "\n" << r.err;
        EXPECT_EQ(err.front().rfind(c.usage_prefix, 0), 0u) << joined(c.args) << "\n" << r.err;
        EXPECT_EQ(err.back().rfind(c.error, 0), 0u) << joined(c.args) << "\n" << r.err;
        // Only the usage block precedes the error line.
        for (std::size_t i = 1; i + 1 < err.size(); ++i) EXPECT_EQ(err[i].rfind("  ", 0), 0u) << r.err;
    }
    // A refused command line runs nothing: no index, no profile file.
    EXPECT_TRUE(std::filesystem::is_empty(box.data_home()));
    // is_empty throws for a path that does not exist, so both checks also rely on the sandbox
    // having created these folders beforehand.
    EXPECT_TRUE(std::filesystem::is_empty(box.config_home()));
}

TEST(Entry, UnwritableStandardOutputIsAFailure) {
    Sandbox box;
    // /dev/full refuses every write; the shell only sets up the redirection.
    for (const char* args : {"--version", "--help", "skill"}) {
        // With sh -c, the first argument after the script becomes $0, so the binary's path reaches
        // exec without being spliced into the script text. exec replaces the shell, so the status
        // and the error text are the program's own. The args string is pasted in unquoted and has
        // to stay a plain word.
        auto r = wendlow::testing::run_process(
            "/bin/sh", {"-c", std::string("exec \"$0\" ") + args + " >/dev/full", WENDLOW_BINARY},
            box.environment(), {.stdin_text = "", .env = {}, .cwd = box.root()});
        // Standard output is normally buffered, so the write error may not appear until the final
        // flush. The program has to check the outcome after that point, or it would exit with 0
        // having printed nothing.
        EXPECT_EQ(r.status, 1) << args;
        EXPECT_EQ(r.err, "wendlow: error: could not write to standard output\n") << args;
    }
}

}  // namespace
