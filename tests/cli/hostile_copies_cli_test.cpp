// Faults that damaged copies of the newer stores' files brought out
// (bench/hostile_sweep.py makes them by the hundred), one test each: a
// refresh ends with one error line for a file it cannot read and keeps what
// the index held of it, and a file read again whole never fails the index.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "../support/real_samples.hpp"
#include "harness.hpp"

namespace {

using namespace wendlow::testing;
namespace fs = std::filesystem;

const char* const MESSAGE_ROWS = "select id, doc_key, thread_id, text from messages order by id";

void bump_time(const std::string& path, int seconds) {
    fs::last_write_time(path, fs::file_time_type::clock::now() + std::chrono::seconds(seconds));
}

// Rows of Korean text all moved down a line: the reading deletes them and
// writes them again under new ids, which once took the ids of the deleted
// rows while the table of unspaced text still held those, and the whole
// refresh failed with "constraint failed".
TEST(HostileCopiesCli, RowsOfUnspacedTextWrittenAgainAfterTheirLinesMovedDoNotFailTheRefresh) {
    Sandbox box;
    const std::string db = box.path("index.sqlite");
    const std::string transcript = "home/.cursor/projects/home-u/agent-transcripts/abc.txt";
    const std::vector<std::string> refresh = {"--db",     db,         "refresh",     "--home",
                                              box.home(), "--source", "cursor-agent"};
    box.write_file(transcript, "user:\n폴더 뭐있어?\n\nassistant:\n폴더들은 대략 세 개예요\n");
    ASSERT_EQ(box.run(refresh).status, 0);
    ASSERT_EQ(sql_rows(db, "select count(*) from messages_unspaced")[0][0], "2");

    box.write_file(transcript, "\nuser:\n폴더 뭐있어?\n\nassistant:\n폴더들은 대략 네 개예요\n");
    bump_time(box.path(transcript), 5);
    const RunResult again = box.run(refresh);
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.err, "");
    EXPECT_EQ(
        sql_rows(db, "select line, text from messages order by line"),
        (std::vector<std::vector<std::string>>{{"2", "폴더 뭐있어?"}, {"5", "폴더들은 대략 네 개예요"}}));
    const RunResult found =
        box.run({"--db", db, "search", "--no-bootstrap", "--home", box.home(), "--json", "개예요"});
    ASSERT_EQ(found.status, 0) << found.err;
    EXPECT_EQ(lines(found.out).size(), 1u) << found.out;
}

// The same move with the last row's text no longer of such a script: the
// row written under the freed id kept the old text's entry, so text the
// transcript no longer held stayed in the index for good.
TEST(HostileCopiesCli, AnIdTakenByARowOfOtherTextLeavesNoEntryOfTheOldText) {
    Sandbox box;
    const std::string db = box.path("index.sqlite");
    const std::string transcript = "home/.cursor/projects/home-u/agent-transcripts/abc.txt";
    const std::vector<std::string> refresh = {"--db",     db,         "refresh",     "--home",
                                              box.home(), "--source", "cursor-agent"};
    box.write_file(transcript, "user:\n폴더 뭐있어?\n\nassistant:\n폴더들은 대략 세 개예요\n");
    ASSERT_EQ(box.run(refresh).status, 0);
    box.write_file(transcript, "\nuser:\n폴더 뭐있어?\n\nassistant:\nthere are three folders here\n");
    bump_time(box.path(transcript), 5);
    ASSERT_EQ(box.run(refresh).status, 0);
    EXPECT_EQ(sql_rows(db, "select text from messages order by line"),
              (std::vector<std::vector<std::string>>{{"폴더 뭐있어?"}, {"there are three folders here"}}));
    EXPECT_EQ(sql_rows(db, "select text from messages_unspaced order by rowid"),
              (std::vector<std::vector<std::string>>{{"폴더 뭐있어?"}}));
}

// A Hermes state.db emptied, or another database in its place, was read as a
// store with no turns: every row the index held of it went without a word.
TEST(HostileCopiesCli, HermesStoreWithoutItsTableOfMessagesIsOneErrorLineAndKeepsItsRows) {
    REQUIRE_REAL_SAMPLES();
    struct Case {
        const char* name;
        void (*damage)(const std::string& store);
    };
    const Case cases[] = {
        {"emptied", [](const std::string& store) { write_file(store, ""); }},
        {"another database",
         [](const std::string& store) {
             write_file(store, "");
             sql_exec(store, "create table notes (id integer primary key, body text)");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sandbox box;
        const std::string db = box.path("index.sqlite");
        const std::string store = box.path("home/.hermes/state.db");
        fs::create_directories(fs::path(store).parent_path());
        fs::copy_file(real_sample("hermes/ocarcampos.state.db"), store);
        fs::permissions(store, fs::perms(0644), fs::perm_options::replace);
        const std::vector<std::string> refresh = {"--db",     db,         "refresh", "--home",
                                                  box.home(), "--source", "hermes"};
        ASSERT_EQ(box.run(refresh).status, 0);
        const auto rows = sql_rows(db, MESSAGE_ROWS);
        ASSERT_EQ(rows.size(), 41u);

        c.damage(store);
        bump_time(store, 5);
        for (int run = 0; run < 2; ++run) {
            const RunResult failed = box.run(refresh);
            EXPECT_EQ(failed.status, 0);
            EXPECT_EQ(lines(failed.err),
                      std::vector<std::string>{"  error: hermes " + store +
                                               ": cannot read the database: it has no table of messages"});
            EXPECT_EQ(lines(failed.out), (std::vector<std::string>{"Refreshed 0 message(s) into " + db,
                                                                   "  hermes skipped errored files: 1"}));
            EXPECT_EQ(sql_rows(db, MESSAGE_ROWS), rows);
        }
    }
}

// A Vibe session whose messages were a number, an object or null was read as
// a session with no turns, and its rows went without a word.
TEST(HostileCopiesCli, VibeSessionWhoseMessagesAreNoListIsOneErrorLineAndKeepsItsRows) {
    REQUIRE_REAL_SAMPLES();
    for (const std::string wrong : {"7", "{}", "null", "\"messages\""}) {
        SCOPED_TRACE(wrong);
        Sandbox box;
        const std::string db = box.path("index.sqlite");
        const std::string session = box.path("home/.vibe/logs/session/session_20251228_105631_f1bbcd50.json");
        fs::create_directories(fs::path(session).parent_path());
        fs::copy_file(real_sample("vibe/primo.session_20251228_105631_f1bbcd50.json"), session);
        const std::vector<std::string> refresh = {"--db",     db,         "refresh", "--home",
                                                  box.home(), "--source", "vibe"};
        ASSERT_EQ(box.run(refresh).status, 0);
        const auto rows = sql_rows(db, MESSAGE_ROWS);
        ASSERT_EQ(rows.size(), 6u);

        const std::string text = read_file(session);
        const std::size_t list = text.find("\"messages\": [");
        ASSERT_NE(list, std::string::npos);
        write_file(session, text.substr(0, list) + "\"messages\": " + wrong + "}\n");
        bump_time(session, 5);
        const RunResult failed = box.run(refresh);
        EXPECT_EQ(failed.status, 0);
        EXPECT_EQ(lines(failed.err), std::vector<std::string>{"  error: vibe " + session + ": cannot read " +
                                                              session + ": its messages are not a list"});
        EXPECT_EQ(sql_rows(db, MESSAGE_ROWS), rows);
    }
}

// A Copilot Chat session document whose requests were null or a number was
// read as a chat with no turns, and its rows went without a word.
TEST(HostileCopiesCli, CopilotChatDocumentWhoseRequestsAreNoListIsOneErrorLineAndKeepsItsRows) {
    REQUIRE_REAL_SAMPLES();
    for (const std::string wrong : {"null", "7", "{}"}) {
        SCOPED_TRACE(wrong);
        Sandbox box;
        const std::string db = box.path("index.sqlite");
        const std::string chat = box.path(
            "home/.config/Code/User/workspaceStorage/ws1/chatSessions/"
            "331fed7f-cfd6-409c-8502-06a56322b636.json");
        fs::create_directories(fs::path(chat).parent_path());
        fs::copy_file(real_sample("vscode-copilot-chat/git-ai.copilot_session_simple.json"), chat);
        const std::vector<std::string> refresh = {"--db",     db,         "refresh",       "--home",
                                                  box.home(), "--source", "vscode-copilot"};
        ASSERT_EQ(box.run(refresh).status, 0);
        const auto rows = sql_rows(db, MESSAGE_ROWS);
        ASSERT_EQ(rows.size(), 6u);

        // The same document, its list of requests put aside for the value.
        const std::string text = read_file(chat);
        const std::size_t start = text.find("\"requests\": [");
        const std::size_t after = text.rfind("\"sessionId\":");
        ASSERT_NE(start, std::string::npos);
        ASSERT_NE(after, std::string::npos);
        write_file(chat, text.substr(0, start) + "\"requests\": " + wrong + ", " + text.substr(after));
        bump_time(chat, 5);
        const RunResult failed = box.run(refresh);
        EXPECT_EQ(failed.status, 0);
        EXPECT_EQ(lines(failed.err),
                  std::vector<std::string>{"  error: vscode-copilot " + chat + ": cannot read " + chat +
                                           ": its requests are not a list"});
        EXPECT_EQ(sql_rows(db, MESSAGE_ROWS), rows);
    }
}

}  // namespace
