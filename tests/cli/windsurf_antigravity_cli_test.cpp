// Windsurf's transcripts and Antigravity's logs end to end on the real files
// (found through WENDLOW_REAL_SAMPLES, skipped when unset) placed where the
// agents keep them: refreshed, listed by `sources`, checked by the doctor
// (which names Cascade's encrypted store), searched, without a resume
// command; a file that can no longer be read gives one error line and the
// index keeps what it held of it.

#include <gtest/gtest.h>

#include <filesystem>

#include "../support/real_samples.hpp"
#include "harness.hpp"
#include "json/json.hpp"

namespace {

using namespace wendlow::testing;
using wendlow::json::parse_json;
namespace fs = std::filesystem;

const std::string CLI_ID = "82084ec2-09ba-42bd-8aef-93492f96a3f9";
const std::string IDE_ID = "d493099f-783d-4b86-9462-011f05b21b68";

class WindsurfAntigravityCli : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_REAL_SAMPLES();
        db = box.path("db/index.sqlite");
        transcript = box.home() + "/.windsurf/transcripts/trajectory-1.jsonl";
        copy("windsurf/git-ai.windsurf-session-simple.jsonl", transcript);
        copy("antigravity/anarchy-database-client.82084ec2.transcript_full.first347.jsonl",
             box.home() + "/.gemini/antigravity-cli/brain/" + CLI_ID +
                 "/.system_generated/logs/transcript_full.jsonl");
        const std::string ide =
            box.home() + "/.gemini/antigravity/brain/" + IDE_ID + "/.system_generated/logs/";
        copy("antigravity/investing-math.brain-d493099f.transcript_full.jsonl",
             ide + "transcript_full.jsonl");
        copy("antigravity/investing-math.brain-d493099f.transcript.jsonl", ide + "transcript.jsonl");
    }

    static void copy(const std::string& sample, const std::string& target) {
        wendlow::testing::copy_real_sample(sample, target);
    }

    RunResult run(std::vector<std::string> args) const {
        args.insert(args.begin(), {"--db", db});
        return box.run(args);
    }

    RunResult refresh() const {
        return run({"refresh", "--home", box.home(), "--source", "windsurf", "--source", "antigravity"});
    }

    Sandbox box;
    std::string db;
    std::string transcript;
};

TEST_F(WindsurfAntigravityCli, RealFilesAreIndexedListedAndFound) {
    const RunResult first = refresh();
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.err, "");
    EXPECT_EQ(first.out, "Refreshed 61 message(s) into " + db + "\n  antigravity: 52\n  windsurf: 9\n");
    EXPECT_EQ(sql_rows(db,
                       "SELECT source, thread_id, count(*), min(timestamp), max(timestamp) FROM messages "
                       "WHERE source = 'antigravity' GROUP BY thread_id ORDER BY thread_id"),
              (std::vector<std::vector<std::string>>{
                  {"antigravity", CLI_ID, "50", "2026-08-04T08:49:05Z", "2026-08-04T10:48:05Z"},
                  {"antigravity", IDE_ID, "2", "2026-07-03T01:40:42Z", "2026-07-03T01:42:39Z"}}));

    const RunResult listed = run({"sources", "--json", "--home", box.home()});
    ASSERT_EQ(listed.status, 0) << listed.err;
    std::map<std::string, std::string> paths;
    for (const auto& row : parse_json(listed.out).items)
        paths[row.find("source")->text] = row.find("paths")->text;
    EXPECT_EQ(paths["windsurf"], "1");
    EXPECT_EQ(paths["antigravity"], "2");  // the full log of each conversation, not the cut one beside it

    const RunResult found = run({"search", "--json", "Digital Dreams", "--source", "windsurf"});
    ASSERT_EQ(found.status, 0) << found.err;
    const auto result = parse_json(lines(found.out).at(0));
    EXPECT_EQ(result.find("result_id")->text, "windsurf:trajectory-1");
    EXPECT_EQ(result.find("cwd")->text, "/Users/aidancunniffe/Desktop/testing-gitflows-git-ai");
    EXPECT_EQ(result.find("title")->text, "Write a song in @[xyz.md]");
    ASSERT_NE(result.find("actions"), nullptr);
    EXPECT_EQ(result.find("actions")->find("resume_command"), nullptr);  // the agent documents none

    EXPECT_EQ(run({"resume", "windsurf:trajectory-1"}).out,
              "No verified resume command for source: windsurf\n");
    EXPECT_EQ(run({"resume", "antigravity:" + CLI_ID}).out,
              "No verified resume command for source: antigravity\n");
}

TEST_F(WindsurfAntigravityCli, TheDoctorNamesCascadesEncryptedStoreInOneLine) {
    ASSERT_EQ(refresh().status, 0);
    const std::string note_start = "  note: windsurf: Cascade's own store (";
    auto notes = [&] {
        std::vector<std::string> found;
        for (const std::string& line : lines(run({"doctor", "--home", box.home()}).out))
            if (line.rfind("  note: ", 0) == 0) found.push_back(line);
        return found;
    };
    EXPECT_TRUE(notes().empty());
    box.write_file("home/.codeium/windsurf/cascade/0b1c.pb", "\x8f\x02\x11");
    EXPECT_EQ(notes(),
              std::vector<std::string>{note_start + box.home() +
                                       "/.codeium/windsurf/cascade, 1 file) is encrypted and cannot be read; "
                                       "only the transcripts that a post_cascade_response_with_transcript "
                                       "hook has Windsurf write to ~/.windsurf/transcripts are indexed"});
    const RunResult checked = run({"doctor", "--home", box.home()});
    EXPECT_NE(checked.out.find("  windsurf: ok (1/1 paths with messages)\n"), std::string::npos)
        << checked.out;
    EXPECT_NE(checked.out.find("  antigravity: ok (2/2 paths with messages)\n"), std::string::npos)
        << checked.out;
}

TEST_F(WindsurfAntigravityCli, AFileThatCannotBeReadIsOneErrorLineAndKeepsItsRows) {
    ASSERT_EQ(refresh().status, 0);
    fs::remove(transcript);
    fs::create_directory(transcript);
    const RunResult broken = refresh();
    EXPECT_EQ(broken.status, 0) << broken.err;
    EXPECT_EQ(lines(broken.err),
              std::vector<std::string>{"  error: windsurf " + transcript + ": cannot open " + transcript +
                                       ": Is a directory"});
    EXPECT_EQ(sql_rows(db, "SELECT count(*) FROM messages WHERE source = 'windsurf'")[0][0], "9");
    EXPECT_EQ(sql_rows(db, "SELECT count(*) FROM messages WHERE source = 'antigravity'")[0][0], "52");
}

}  // namespace
