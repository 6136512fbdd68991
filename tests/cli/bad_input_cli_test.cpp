// The same bad value gets the same answer (one line, one status) from every
// command that takes it.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "harness.hpp"

using wendlow::testing::lines;
using wendlow::testing::RunOptions;
using wendlow::testing::RunResult;
using wendlow::testing::Sandbox;

namespace fs = std::filesystem;

namespace {

const std::string NO_WORDS =
    "The query has no words to search for: give at least one word of letters or digits.";

TEST(BadInput, TheSameValueGetsTheSameLineAndStatusInEveryCommand) {
    Sandbox box;
    const std::string db = box.path("db/index.sqlite");
    const std::string unknown_prefix = "Unknown source: nosuch. Known sources: codex, claude, ";
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err_starts;  // the one line on standard error
    };
    const std::vector<Case> cases = {
        {{"--db", db, "search", "--source", "nosuch", "word"}, 1, unknown_prefix},
        // pick used to open its screen on a source that does not exist.
        {{"--db", db, "pick", "--source", "nosuch", "word"}, 1, unknown_prefix},
        {{"--db", db, "pick", "--source", "nosuch"}, 1, unknown_prefix},
        // An empty query said "No results." where the tool server says why.
        {{"--db", db, "search", ""}, 1, NO_WORDS},
        {{"--db", db, "search", "--json", "!!!"}, 1, NO_WORDS},
    };
    for (const Case& c : cases) {
        const RunResult r = box.run(c.args);
        EXPECT_EQ(r.status, c.status) << c.args[2] << "\n" << r.out << r.err;
        ASSERT_EQ(lines(r.err).size(), 1u) << c.args[2] << "\n" << r.err;
        EXPECT_EQ(r.err.rfind(c.err_starts, 0), 0u) << r.err;
        EXPECT_EQ(r.out, "") << c.args[2];
    }
    // A limit of 0 still gives nothing, as documented, and is no error.
    const RunResult zero = box.run({"--db", db, "search", "--json", "--limit", "0", "word"});
    EXPECT_EQ(zero.status, 0) << zero.err;
    EXPECT_EQ(zero.out, "");
}

// --db '~/x' made a folder literally named "~" in the current folder.
TEST(BadInput, AQuotedTildeIsTheHomeFolder) {
    Sandbox box;
    RunOptions options;
    options.cwd = box.make_dir("work");
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--db", "~/idx/one.sqlite", "stats"},
             {"--db=~/idx/two.sqlite", "stats"},
             {"--config", "~/cfg/sources.json", "sources", "add", "notes", "--path", "/nowhere"}}) {
        const RunResult r = box.run(args, options);
        EXPECT_EQ(r.status, 0) << args[0] << "\n" << r.out << r.err;
    }
    EXPECT_TRUE(fs::exists(box.home() + "/idx/one.sqlite"));
    EXPECT_TRUE(fs::exists(box.home() + "/idx/two.sqlite"));
    EXPECT_TRUE(fs::exists(box.home() + "/cfg/sources.json"));
    EXPECT_FALSE(fs::exists(options.cwd + "/~"));
}

// A relative XDG_DATA_HOME or XDG_CONFIG_HOME was used against the current
// folder; the XDG rules say to ignore it.
TEST(BadInput, RelativeXdgFoldersAreIgnored) {
    Sandbox box;
    RunOptions options;
    options.cwd = box.make_dir("work");
    options.env = {{"XDG_DATA_HOME", "rel-data"}, {"XDG_CONFIG_HOME", "rel-config"}};
    ASSERT_EQ(box.run({"stats"}, options).status, 0);
    ASSERT_EQ(box.run({"sources", "add", "notes", "--path", "/nowhere"}, options).status, 0);
    EXPECT_TRUE(fs::exists(box.home() + "/.local/share/wendlow/index.sqlite"));
    EXPECT_TRUE(fs::exists(box.home() + "/.config/wendlow/sources.json"));
    EXPECT_FALSE(fs::exists(options.cwd + "/rel-data"));
    EXPECT_FALSE(fs::exists(options.cwd + "/rel-config"));
}

// The README said doctor always ends with 0; a broken profile file stops it
// as it stops every command that reads it, and the README now says so.
TEST(BadInput, ABrokenProfileFileStopsEveryCommandThatReadsItWithTheSameLine) {
    Sandbox box;
    const std::string db = box.path("db/index.sqlite");
    box.write_file("config/wendlow/sources.json", "{ not json");
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"--db", db, "doctor", "--home", box.home()},
                                               {"--db", db, "search", "word"},
                                               {"--db", db, "pick", "word"},
                                               {"--db", db, "sources"},
                                               {"--db", db, "refresh", "--home", box.home()}}) {
        const RunResult r = box.run(args);
        EXPECT_EQ(r.status, 1) << args[2];
        ASSERT_EQ(lines(r.err).size(), 1u) << args[2] << "\n" << r.err;
        EXPECT_EQ(r.err.rfind(
                      "Could not load source profile config: " + box.path("config/wendlow/sources.json"), 0),
                  0u)
            << r.err;
    }
}

}  // namespace
