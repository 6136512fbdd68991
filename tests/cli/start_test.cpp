// `start` end to end: the setup listing, the refresh report and the verdict.

#include <gtest/gtest.h>

#include <filesystem>

#include "harness.hpp"
#include "refresh_fixtures.hpp"
#include "sources/catalogue.hpp"

namespace {

namespace fs = std::filesystem;
using namespace wendlow::testing;

// A word of the newest prompt (claude's "gamma"): a query sure to find something here.
const std::string TRY =
    "Try:\n"
    "  wendlow search gamma\n"
    "  wendlow pick\n";

// GoogleTest builds a new fixture for each test, so each one starts with its own sandbox and no
// index.
class Start : public ::testing::Test {
protected:
    // The index path lies in a subfolder that is not created here, which lets a test check that a
    // refused run does not even make the folder.
    void SetUp() override { db = box.path("db/index.sqlite"); }

    // --db is a global option and goes before `start`; args are appended after --home, so they can
    // hold only options of `start` itself.
    RunResult start(std::vector<std::string> args) {
        std::vector<std::string> full = {"--db", db, "start", "--home", box.home()};
        full.insert(full.end(), args.begin(), args.end());
        return box.run(full);
    }

    // Expects rows in the order they are printed, without the indent, which is added here. It ends
    // with the line printed before the refresh, so a test appends the counts directly.
    std::string header(const std::vector<std::string>& rows) {
        std::string text = "Wendlow setup\nIndex: " + db +
                           "\nWendlow reads local transcripts and writes only its own SQLite search index.\n"
                           "Detected sources:\n";
        for (const auto& row : rows) text += "  " + row + "\n";
        return text + "Indexing...\n";
    }

    Sandbox box;
    std::string db;
};

TEST_F(Start, NothingToIndexIsNotReady) {
    auto r = start({});
    EXPECT_EQ(r.status, 1);
    // Sources without files share one line, however many agents are known.
    std::string not_found = "not found here:";
    for (const std::string_view name : wendlow::sources::SOURCE_NAMES)
        not_found += (not_found.back() == ':' ? " " : ", ") + std::string(name);
    EXPECT_EQ(r.out, header({not_found}) + "Refreshed 0 message(s) into " + db +
                         "\n"
                         "Not ready: no searchable messages were indexed.\n"
                         "Run `wendlow doctor` for details.\n");
    EXPECT_EQ(r.err, "");
}

// There is a codex session to index, so an absent database shows that the run stopped and not that
// it had no work. In the second case a valid source comes first and still must not be indexed.
TEST_F(Start, UnknownSourceStopsBeforeAnything) {
    write_codex_session(box, "a.jsonl", "a", {"alpha"});
    for (const auto& args : {std::vector<std::string>{"--source", "nosuch"},
                             std::vector<std::string>{"--source", "codex", "--source", "nosuch"}}) {
        auto r = start(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "Unknown source: nosuch\n");
        EXPECT_EQ(r.err, "");
        EXPECT_FALSE(fs::exists(db));
        EXPECT_FALSE(fs::exists(box.path("db")));
    }
}

TEST_F(Start, EverySourceIndexedIsReady) {
    write_codex_session(box, "a.jsonl", "a", {"alpha", "beta"});
    write_claude_session(box, "p/c.jsonl", "c", {"gamma"});
    auto r = start({"--source", "codex", "--source", "claude"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The two codex messages and the one from claude make 3. The listing follows the order of the
    // --source options, while the counts are sorted by name, so claude comes first there.
    EXPECT_EQ(r.out, header({"codex: 1 path(s) [builtin]", "claude: 1 path(s) [builtin]"}) +
                         "Refreshed 3 message(s) into " + db +
                         "\n"
                         "  claude: 1\n"
                         "  codex: 2\n"
                         "Ready.\n" +
                         TRY);
    // One state row per refreshed source.
    EXPECT_EQ(sql_rows(db, "SELECT count(*) FROM source_refresh_state")[0][0], "2");

    // Messages from an earlier run count: a source whose files are all cut
    // by --limit-files still counts as indexed.
    auto again = start({"--source", "codex", "--limit-files", "0"});
    EXPECT_EQ(again.status, 0);
    EXPECT_NE(again.out.find("Ready.\n"), std::string::npos) << again.out;
}

TEST_F(Start, FailedFilesMakeItPartial) {
    write_claude_session(box, "p/c.jsonl", "c", {"gamma"});
    // A directory with a transcript's name is still counted as 1 path in the listing, but it
    // cannot be read as a file.
    box.make_dir("home/.codex/sessions/broken.jsonl");  // every codex file fails
    const std::string extra = box.make_dir("extra");
    box.make_dir("extra/bad.jsonl");
    // codex is named twice, so it is listed and refreshed twice: its one bad file counts as 2
    // errors and the missing list repeats it, but the list of sources with errors names it once.
    // The --include folder has no row in the listing and its failure appears under custom.
    auto r = start({"--source", "codex", "--source", "claude", "--source", "codex", "--include", extra});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, header({"codex: 1 path(s) [builtin]", "claude: 1 path(s) [builtin]",
                             "codex: 1 path(s) [builtin]"}) +
                         "Refreshed 1 message(s) into " + db +
                         "\n"
                         "  claude: 1\n"
                         "  codex skipped errored files: 2\n"
                         "  custom skipped errored files: 1\n"
                         "Partially ready.\n"
                         "Missing indexed sources: codex, codex\n"
                         "Sources with errors: codex, custom\n"
                         "Run `wendlow doctor` for details.\n" +
                         TRY);
    // One line per failed read: two for codex and one for custom.
    EXPECT_EQ(lines(r.err).size(), 3u) << r.err;
    // Sources whose files all failed get a state row as well.
    EXPECT_EQ(sql_rows(db,
                       "SELECT group_concat(source, ',') FROM (SELECT source FROM source_refresh_state ORDER "
                       "BY source)")[0][0],
              "claude,codex,custom");
}

}  // namespace
