// End to end on copies of the real samples (WENDLOW_REAL_SAMPLES; skipped
// when it is not set): the stores that a project keeps itself, counted by
// the doctor and `sources` as the refresh found them and never read through
// a link out of the project; a real pi session whose rows sit in two files,
// reopened from one file by every command.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "../support/real_samples.hpp"
#include "harness.hpp"

namespace {

namespace fs = std::filesystem;
using wendlow::testing::lines;
using wendlow::testing::real_sample;
using wendlow::testing::RunResult;
using wendlow::testing::Sandbox;
using wendlow::testing::sql_rows;

struct RealReaderRules : ::testing::Test {
    Sandbox box;
    std::string db = box.path("db/index.sqlite");

    RunResult wendlow(std::vector<std::string> args) const {
        args.insert(args.begin(), {"--db", db});
        return box.run(args);
    }
    std::string place(const std::string& sample_path, const std::string& relative) const {
        return wendlow::testing::copy_real_sample(sample_path, box.path(relative));
    }
};

TEST_F(RealReaderRules, RealProjectStoresCountedByDoctorAndSources) {
    REQUIRE_REAL_SAMPLES();
    const std::string project = box.path("conecta4");
    place("crush/conecta4.crush.db", "conecta4/.crush/crush.db");
    place("aider/Simple-Calulator.aider.chat.history.md", "conecta4/.aider.chat.history.md");
    place("opencode-go/invadergame.opencode.db", "conecta4/.opencode/opencode.db");
    const RunResult refreshed = wendlow({"refresh", "--home", box.home(), "--include", project});
    ASSERT_EQ(refreshed.status, 0) << refreshed.err;
    EXPECT_NE(refreshed.out.find("  crush: 36\n"), std::string::npos) << refreshed.out;
    EXPECT_NE(refreshed.out.find("  opencode-go: 23\n"), std::string::npos) << refreshed.out;

    const RunResult checked = wendlow({"doctor", "--home", box.home()});
    for (const char* line :
         {"  crush: ok (1/1 paths with messages)\n", "  aider: ok (1/1 paths with messages)\n",
          "  opencode-go: ok (1/1 paths with messages)\n", "  status: ready\n"})
        EXPECT_NE(checked.out.find(line), std::string::npos) << line << checked.out;
    EXPECT_EQ(checked.out.find("missing source file"), std::string::npos) << checked.out;
    const RunResult listed = wendlow({"sources", "--home", box.home()});
    for (const char* name : {"crush", "aider", "opencode-go"})
        EXPECT_NE(listed.out.find(std::string(name) + ": 1 path(s) [builtin]\n"), std::string::npos)
            << name << listed.out;
    EXPECT_FALSE(fs::exists(project + "/.crush/crush.db-shm"));
    EXPECT_FALSE(fs::exists(project + "/.opencode/opencode.db-shm"));
}

TEST_F(RealReaderRules, RealStoresLinkedIntoAProjectAreNotRead) {
    REQUIRE_REAL_SAMPLES();
    place("crush/conecta4.crush.db", "elsewhere/.crush/crush.db");
    place("aider/Simple-Calulator.aider.chat.history.md", "elsewhere/.aider.chat.history.md");
    const std::string project = box.make_dir("proj");
    fs::create_directory_symlink(box.path("elsewhere/.crush"), project + "/.crush");
    fs::create_symlink(box.path("elsewhere/.aider.chat.history.md"), project + "/.aider.chat.history.md");
    const RunResult refreshed = wendlow({"refresh", "--home", box.home(), "--include", project});
    ASSERT_EQ(refreshed.status, 0) << refreshed.err;
    EXPECT_EQ(sql_rows(db, "SELECT count(*) FROM messages")[0][0], "0");
}

// The real pi session, and an earlier copy of its first 200 lines kept under
// a later name: search, resume and brief all name the file of its latest row.
TEST_F(RealReaderRules, RealPiSessionInTwoFilesReopenedFromOneFile) {
    REQUIRE_REAL_SAMPLES();
    const std::string folder = "home/.pi/agent/sessions/--Users-badlogic-workspaces-pi-mono--/";
    const std::string whole =
        place("pi/large-session.jsonl", folder + "2025-11-20T23-33-50-805Z_d703a1a9.jsonl");
    std::string head;
    std::size_t at = 0;
    const std::string text = wendlow::testing::read_file(whole);
    for (int line = 0; line < 200 && at != std::string::npos; ++line) at = text.find('\n', at + 1);
    head = text.substr(0, at + 1);
    box.write_file(folder + "2025-11-21T00-00-00-000Z_d703a1a9.jsonl", head);
    ASSERT_EQ(wendlow({"refresh", "--home", box.home()}).status, 0);
    const std::string latest = sql_rows(
        db, "SELECT path FROM messages WHERE source = 'pi' ORDER BY timestamp DESC, id DESC LIMIT 1")[0][0];
    EXPECT_EQ(latest, whole);
    const std::string command = "cd /Users/badlogic/workspaces/pi-mono && pi --session " + whole;
    const RunResult resume = wendlow({"resume", "pi:d703a1a9-1b7b-4fb1-b512-c9738b1fe617"});
    EXPECT_EQ(resume.out, command + "\n");
    EXPECT_NE(wendlow({"brief", "pi:d703a1a9-1b7b-4fb1-b512-c9738b1fe617"}).out.find(command),
              std::string::npos);
    // Words of the opening turns, which both files hold.
    int checked = 0;
    for (const char* query : {"theme.md", "oauth selector", "compaction"}) {
        const RunResult search = wendlow({"search", query});
        if (search.status != 0) continue;
        for (const std::string& line : lines(search.out)) {
            if (line.find("resume: ") != std::string::npos) {
                EXPECT_EQ(line.substr(line.find("resume: ") + 8), command) << query;
                ++checked;
            }
        }
    }
    EXPECT_GE(checked, 2);
}

}  // namespace
