// The JSONL readers over real transcripts written by the agents themselves,
// found in the folder named by WENDLOW_REAL_SAMPLES (skipped when unset). The
// expected figures were worked out by reading the files.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "../support/real_samples.hpp"
#include "../support/records.hpp"
#include "sources/jsonl_adapters.hpp"
#include "unicode/unicode.hpp"

using namespace wendlow::sources;
using namespace wendlow::unicode;
using wendlow::models::MessageSink;
using wendlow::models::ThreadMessage;
using wendlow::testing::collect;

namespace {

using Reader = std::function<void(const std::string&, const MessageSink&)>;
using wendlow::testing::real_samples_root;

// The same helper exists in the tests over the fixtures. Both are in unnamed namespaces, so the
// two definitions do not clash when linked into one program.
Reader agent(const std::string& source) {
    return [source](const std::string& path, const MessageSink& sink) {
        agent_jsonl_messages(path, source, sink);
    };
}

// A path that is no folder gives an empty list, because the iterator would throw on it. The order
// of the files is whatever the file system yields, so callers must not depend on it.
std::vector<std::string> jsonl_files_below(const std::string& dir) {
    std::vector<std::string> files;
    if (!std::filesystem::is_directory(dir)) return files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
        if (entry.is_regular_file() && entry.path().extension() == ".jsonl")
            files.push_back(entry.path().string());
    }
    return files;
}

}  // namespace

TEST(RealSamples, EveryReaderReadsEveryFileIntoSaneRecords) {
    REQUIRE_REAL_SAMPLES();
    // Each reader is run over the files of all agents and not only its own, so it must get through
    // rows of a foreign shape without throwing. It may well find no record there, which is why no
    // number of records is asked for.
    const std::map<std::string, Reader> readers = {
        {"codex", codex_messages},
        {"claude", claude_messages},
        {"pi", agent("pi")},
        {"droid", agent("droid")},
        {"amp", amp_history_messages},
        {"custom", [](const std::string& p, const MessageSink& s) { custom_jsonl_messages(p, s); }},
    };
    std::vector<std::string> files = jsonl_files_below(real_samples_root());
    // Without this check a folder that is set but holds no .jsonl file would let the loops run
    // zero times and the test pass.
    ASSERT_FALSE(files.empty());
    for (const std::string& file : files) {
        for (const auto& [source, reader] : readers) {
            // Declared outside the assertion because ASSERT_NO_THROW puts its statement in a block
            // of its own, and the records are needed after it.
            std::vector<ThreadMessage> records;
            ASSERT_NO_THROW(records = collect(reader, file)) << source << " " << file;
            std::int64_t last_line = 0;
            for (const ThreadMessage& m : records) {
                EXPECT_FALSE(m.text.empty());
                EXPECT_TRUE(is_valid_utf8(m.text)) << file << ":" << m.line;
                // The limit counts code points and not bytes, so a text in Chinese or Japanese may
                // take up several times as many bytes and still pass.
                EXPECT_LE(codepoint_length(m.text), 12003u);
                // Lines count from 1, so starting at 0 lets a record on the first line pass. The
                // comparison is strict: two records from the same line would fail as well as
                // records out of order.
                EXPECT_GT(m.line, last_line) << "records come in file order";
                last_line = m.line;
                EXPECT_EQ(m.path, file);
            }
        }
    }
}

TEST(RealSamples, CodexRollout) {
    REQUIRE_REAL_SAMPLES();
    auto records = collect(
        codex_messages, real_samples_root() +
                            "/codex/rollout-2025-12-10-019b06aa-d59e-79a1-8d46-96c7c5dd63ca.extracted.jsonl");
    // Lines 2, 3 and 13 are user messages, 12 the answer; reasoning, ghost
    // snapshots, function calls and event rows give nothing.
    ASSERT_EQ(records.size(), 4u);
    std::vector<std::int64_t> lines;
    for (const auto& m : records) lines.push_back(m.line);
    EXPECT_EQ(lines, (std::vector<std::int64_t>{2, 3, 12, 13}));
    // The id is the bare UUID, while the file's stem also has "rollout-", a date and ".extracted"
    // around it, so it cannot be the fallback to the stem.
    EXPECT_EQ(records[0].thread_id, "019b06aa-d59e-79a1-8d46-96c7c5dd63ca");
    EXPECT_EQ(records[0].cwd, "/Users/a1234/Desktop/GithubProjects/AnyCode-Py");
    EXPECT_EQ(records[0].title, "AnyCode-Py");          // Codex's own context: the folder holds the place
    EXPECT_EQ(records[1].title, "你好你是什么模型？");  // from the first prompt on, the prompt names it
    EXPECT_EQ(records[3].title, "你好你是什么模型？");
    // Only the start is compared. The parts of the context block are expected with single spaces
    // between the tags.
    EXPECT_TRUE(records[0].text.starts_with(
        "<environment_context> <cwd>/Users/a1234/Desktop/GithubProjects/AnyCode-Py</cwd> "
        "<approval_policy>never</approval_policy>"));
    EXPECT_EQ(records[1].text, "你好你是什么模型？");
    EXPECT_EQ(records[2].role, "assistant");
    EXPECT_EQ(records[2].timestamp, "2025-12-10T05:10:25.112Z");
    EXPECT_EQ(records[3].text, "看看我系统运行情况？");

    auto simple = collect(codex_messages, real_samples_root() + "/codex/codex-session-simple.jsonl");
    ASSERT_EQ(simple.size(), 2u);
    EXPECT_EQ(simple[0].thread_id, "019c4b43-1451-7af3-be4c-5576369bf1ba");
    EXPECT_EQ(simple[0].title, "Refactor src/main.rs to add a greeting function.");
    EXPECT_EQ(simple[0].text, "Refactor src/main.rs to add a greeting function.");
    EXPECT_EQ(simple[0].timestamp, "2026-02-11T05:53:33.360Z");
    EXPECT_EQ(simple[1].line, 5);
}

TEST(RealSamples, ClaudeSessionWithProgressAndSystemRows) {
    REQUIRE_REAL_SAMPLES();
    auto records = collect(claude_messages, real_samples_root() + "/claude/spotter/short.jsonl");
    // Line 5 is an assistant block of blank text; 1, 2, 3, 9 are snapshot and
    // progress rows; 14 and 15 are system rows.
    std::vector<std::int64_t> lines;
    for (const auto& m : records) lines.push_back(m.line);
    // Comparing the whole list of lines catches a row wrongly left out as well as one wrongly let
    // in, which a bare count could miss if both happened.
    EXPECT_EQ(lines, (std::vector<std::int64_t>{4, 6, 7, 8, 10, 11, 12, 13}));
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records[0].text, "mix phx.server doesnt seem to start");
    EXPECT_EQ(records[0].thread_id, "55604662-cf2a-4331-851a-ec234028f8ca");
    EXPECT_EQ(records[0].cwd, "/home/marco/projects/spotter");
    for (const auto& m : records) EXPECT_EQ(m.title, "mix phx.server doesnt seem to start");
    // find returns a pointer that is used unchecked here, so both keys have to be in the metadata.
    // A missing entrypoint is stored as null and not left out.
    EXPECT_EQ(records[0].metadata.find("gitBranch")->text, "master");
    EXPECT_TRUE(records[0].metadata.find("entrypoint")->is_null());
    EXPECT_EQ(records.back().text, "[Request interrupted by user for tool use]");

    // The isMeta row (line 2) gives nothing; everything else that speaks does.
    auto viewer =
        collect(claude_messages, real_samples_root() +
                                     "/claude/claude-code-viewer/1af7fc5e-8455-4414-9ccd-011d40f70b2a.jsonl");
    // This check does not end the test when it fails, so the lines after it use at(), which throws
    // on a short list instead of reading past its end.
    EXPECT_EQ(viewer.size(), 28u);
    EXPECT_EQ(viewer.at(1).line, 3);
    EXPECT_EQ(viewer.at(0).cwd, "/path/to/Demo");
}

TEST(RealSamples, PiLargeSession) {
    REQUIRE_REAL_SAMPLES();
    auto records = collect(agent("pi"), real_samples_root() + "/pi/large-session.jsonl");
    std::map<std::string, int> roles;
    // A role not seen yet starts at 0 in the map, so counting needs no setup, and a role that
    // never turns up would be reported below as 0.
    for (const auto& m : records) ++roles[m.role];
    EXPECT_EQ(roles["user"], 87);
    EXPECT_EQ(roles["assistant"], 244);
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records[0].line, 2);
    EXPECT_EQ(records[0].text, "/mode");
    EXPECT_EQ(records[0].thread_id, "d703a1a9-1b7b-4fb1-b512-c9738b1fe617");
    // The first message is "/mode", yet the title is another one: in the agent reader a name known
    // from the session's header comes before the first user text.
    EXPECT_EQ(records[0].title, "pi-mono");
    EXPECT_EQ(records[0].timestamp,
              "2025-11-20T23:33:01.550Z");  // the row's ISO time wins over the message's ms
    EXPECT_EQ(records.back().line, 1019);
}

TEST(RealSamples, DroidSession) {
    REQUIRE_REAL_SAMPLES();
    auto records = collect(agent("droid"), real_samples_root() + "/droid/droid-session.jsonl");
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].thread_id, "052cb8d0-4616-488a-99fe-bfbbbe9429b3");
    // sessionTitle wins over title, except droid's "New Session" placeholder.
    EXPECT_EQ(records[0].title, "Update the first comment in @index.ts to \"DROID3\"");
    EXPECT_EQ(records[0].cwd, "/Users/testuser/projects/testing-git");
    // The text goes on after the words that form the title. The title is well under 120
    // characters, so it cannot be this message's text cut to length and must come from the header.
    EXPECT_TRUE(
        records[0].text.starts_with("Update the first comment in @index.ts to \"DROID3\" Contents of "));
    EXPECT_EQ(records[1].line, 13);
    EXPECT_EQ(records[1].role, "assistant");
}

namespace {

// Four of nine real Claude Code sessions were titled by slash-command markup
// ("<command-message>orchestrator is running…</command-message> ..."), and a
// session's own summary row was never read.
TEST(RealSamples, ClaudeTitlesFromTheSummaryRowOrTheSlashCommandAsTyped) {
    REQUIRE_REAL_SAMPLES();
    struct Case {
        std::string file;
        std::string title;
    };
    // The first case takes its title from a summary row. The second has none, and its title is put
    // together from the command's name and arguments.
    const std::vector<Case> cases = {
        {"claude-code-viewer/fe5e1c67-53e7-4862-81ae-d0e013e3270b.jsonl",
         "Empty Repo Setup: CLAUDE.md Foundation Created"},
        {"claude-code-viewer/5c0375b4-57a5-4f26-b12d-d022ee4e51b7.jsonl",
         "/orchestrator @CLAUDE.md を最新の状態にアップデートしてください"},
    };
    for (const Case& c : cases) {
        const auto records = collect(claude_messages, real_samples_root() + "/claude/" + c.file);
        ASSERT_FALSE(records.empty()) << c.file;
        // The parent session's records (sub-agent runs are sessions titled by their task).
        const std::string parent = c.file.substr(c.file.find('/') + 1, 36);
        // The id is cut out of the path: what follows the slash, 36 characters long, the length of
        // a UUID with its four hyphens, which leaves ".jsonl" off. The counter makes sure that
        // some record had this id; otherwise the loop would skip every record and the test would
        // pass without comparing a title.
        std::size_t checked = 0;
        for (const auto& record : records) {
            if (record.thread_id != parent) continue;
            ++checked;
            EXPECT_EQ(record.title, c.title) << c.file << " line " << record.line;
        }
        EXPECT_GT(checked, 0u) << c.file;
    }
}

}  // namespace
