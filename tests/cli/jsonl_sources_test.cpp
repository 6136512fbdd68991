// Refreshing the JSONL stores of every agent from a fixture home, through the
// real binary: the counts per source, the stored records and what a second
// refresh skips.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "harness.hpp"
#include "sources/jsonl_adapters.hpp"

using wendlow::testing::lines;
using wendlow::testing::Sandbox;
using wendlow::testing::sql_rows;

namespace {

const std::string FIXTURES = WENDLOW_FIXTURES;

// A sandbox whose home holds a copy of the fixture stores.
struct JsonlHome {
    // Declared before `db`, whose initialiser calls `box.path`; members are built in declaration
    // order, so swapping the two would use the sandbox before it exists.
    Sandbox box;
    std::string db = box.path("db/index.sqlite");

    JsonlHome() {
        // The recursive option is what brings in the nested store folders; without it only the
        // files directly under `jsonl_home` would be copied. Each test works on its own copy and
        // its own index.
        std::filesystem::copy(FIXTURES + "/jsonl_home", box.home(), std::filesystem::copy_options::recursive);
    }

    // Repeated calls on one JsonlHome share the same index, so a later refresh sees what an
    // earlier one recorded. `extra` goes at the end of the command line.
    wendlow::testing::RunResult refresh(std::vector<std::string> extra = {}) const {
        std::vector<std::string> args = {"--db", db, "refresh", "--home", box.home()};
        for (const char* source : {"codex", "claude", "pi", "omp", "amp", "droid"}) {
            args.push_back("--source");
            args.push_back(source);
        }
        // This file is read in place from the fixtures folder, not from the copied home, and its
        // rows are the ones counted under `custom`.
        args.push_back("--include");
        args.push_back(FIXTURES + "/custom/notes.jsonl");
        args.insert(args.end(), extra.begin(), extra.end());
        return box.run(args);
    }
};

}  // namespace

TEST(JsonlSources, RefreshIndexesEveryJsonlStore) {
    JsonlHome home;
    auto result = home.refresh();
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_EQ(result.err, "");
    // The per-source counts add up to the headline: 4 + 7 + 7 + 3 + 2 + 2 + 3 = 28. A change to
    // the fixtures must update both, and the totals in the second test.
    EXPECT_EQ(lines(result.out), (std::vector<std::string>{
                                     "Refreshed 28 message(s) into " + home.db,
                                     "  amp: 4",
                                     "  claude: 7",
                                     "  codex: 7",
                                     "  custom: 3",
                                     "  droid: 2",
                                     "  omp: 2",
                                     "  pi: 3",
                                 }));

    // Amp rows without a cwd form one session named after the history file.
    std::string scratch =
        wendlow::sources::amp_history_thread_id("", home.box.home() + "/.local/share/amp/history.jsonl");
    // Both groups hold two rows, so the count ties and the smaller title decides the order: "proj"
    // sorts before "scratch".
    EXPECT_EQ(sql_rows(home.db,
                       "select thread_id, count(*), min(title) from messages where source = 'amp' "
                       "group by thread_id order by count(*), min(title)"),
              (std::vector<std::vector<std::string>>{{"history-05c5329c3752", "2", "proj"},
                                                     {scratch, "2", "scratch question without a folder"}}));

    // The first user text cut at 120 characters, trailing space and all.
    std::string beta_title = "Rename the widget module to gadget ";
    // The opening is 35 characters and twenty repeats of 9 make 215, ample to cut. The 120 kept
    // are the opening, nine whole repeats (81) and "and ", which is where the trailing space comes
    // from.
    for (int i = 0; i < 20; ++i) beta_title += "and more ";
    beta_title.resize(120);
    auto sessions =
        sql_rows(home.db,
                 "select source, thread_id, count(*), min(title) from messages where source != 'amp' "
                 "group by source, thread_id order by source, thread_id");
    // Rows are compared in order as well as content. The long codex title is cut with nothing
    // added, while the long pi title keeps 120 characters and then gains "...". The latin-1 byte,
    // not valid UTF-8, is expected as U+FFFD.
    EXPECT_EQ(sessions,
              (std::vector<std::vector<std::string>>{
                  {"claude", "5b1f0c2e-1111-4aaa-8bbb-000000000001", "5", "Delta migration"},
                  {"claude", "5b1f0c2e-1111-4aaa-8bbb-000000000002", "2", "latin-1 byte here: [\uFFFD]"},
                  {"codex", "codex-alpha", "3", "Why does the flux capacitor overheat?"},
                  {"codex", "rollout-2025-01-15T11-00-00-beta", "3", beta_title},
                  {"codex", "rollout-2025-01-15T12-00-00-gamma", "1", "Profile the gamma encoder"},
                  {"custom", "iota", "1", "Iota notes"},
                  {"custom", "notes", "2", "notes"},
                  {"droid", "droid-one", "2", "Eta banner"},
                  {"omp", "omp-one", "2", "zeta"},
                  {"pi", "pi-one", "2", "epsilon"},
                  {"pi", "pi-two", "1", std::string(120, 'T') + "..."},
              }));

    // One record in full, its metadata as stored.
    auto row = sql_rows(home.db,
                        "select message_id, line, timestamp, role, cwd, text, metadata_json from messages "
                        "where source = 'pi' and message_id = 'p1'");
    // `sql_rows` gives every column as text, so the line number is compared as "2". The metadata
    // is matched as an exact string, so key order, spacing and the explicit null all count.
    EXPECT_EQ(row, (std::vector<std::vector<std::string>>{{"p1", "2", "2023-11-14T22:13:20.123000Z", "user",
                                                           "/work/epsilon", "Explain the epsilon cache",
                                                           R"({"parentId": null, "row_type": "message"})"}}));
}

TEST(JsonlSources, SecondRefreshSkipsUnchangedFilesAndForceRereadsThem) {
    JsonlHome home;
    // Stops the test if the first refresh fails, since the skip counts below mean nothing without
    // a filled index.
    ASSERT_EQ(home.refresh().status, 0);
    auto again = home.refresh();
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(lines(again.out).at(0), "Refreshed 0 message(s) into " + home.db);
    // These are files, not messages or sessions: 1 + 3 + 3 + 1 + 1 + 1 + 2 = 12. The single custom
    // file, for instance, yields two threads.
    EXPECT_NE(
        again.out.find(
            "  skipped unchanged files: 12 (amp 1, claude 3, codex 3, custom 1, droid 1, omp 1, pi 2)\n"),
        std::string::npos)
        << again.out;

    auto forced = home.refresh({"--force"});
    EXPECT_EQ(lines(forced.out).at(0), "Refreshed 28 message(s) into " + home.db);
    // Forced rereading must replace the stored rows: had it added them again, the table would hold
    // 56.
    EXPECT_EQ(sql_rows(home.db, "select count(*) from messages"),
              (std::vector<std::vector<std::string>>{{"28"}}));
}
