// Hermes agent and OpenHands end to end on their real stores (found through
// WENDLOW_REAL_SAMPLES, skipped when unset), copied into the sandbox's home:
// refreshed, listed, searched and resumed; a session Hermes keeps both in
// state.db and in sessions/ counted once; an OpenHands event added to a
// conversation writing only its own row; and damaged copies giving one error
// line per file while the index keeps what it held.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "../support/real_samples.hpp"
#include "harness.hpp"
#include "json/json.hpp"

namespace {

using namespace wendlow::testing;
using wendlow::json::parse_json;
namespace fs = std::filesystem;

// Sets the time ahead of the clock, so a path changed moments after a refresh still gets a time
// that differs from the one last seen. It works on folders as well as files, which the OpenHands
// test needs.
void bump_time(const std::string& path, int seconds) {
    fs::last_write_time(path, fs::file_time_type::clock::now() + std::chrono::seconds(seconds));
}

// Returns the full path of the copy, which the tests compare with the paths the program prints and
// stores.
std::string copy_in(const Sandbox& box, const std::string& sample, const std::string& relative) {
    return wendlow::testing::copy_real_sample(sample, box.path(relative));
}

// Sorted because a directory iterator gives no fixed order. Only direct children are listed, which
// is enough to catch a -wal or -shm file that SQLite might leave beside a database.
std::vector<std::string> names_in(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The id is selected so that a row deleted and written again with the same text still counts as a
// change. Ordering by id also puts a newly added row last, where the OpenHands test looks for it.
const char* const MESSAGE_ROWS = "select id, doc_key, thread_id, text from messages order by id";

TEST(HermesCli, RealHomeRefreshedListedSearchedResumedAndDamaged) {
    REQUIRE_REAL_SAMPLES();
    Sandbox box;
    const std::string db = box.path("index.sqlite");
    const std::string store = copy_in(box, "hermes/ocarcampos.state.db", "home/.hermes/state.db");
    const std::string log = copy_in(box, "hermes/ocarcampos.session_20260403_000943_a550aa.json",
                                    "home/.hermes/sessions/session_20260403_000943_a550aa.json");
    const std::string gateway = copy_in(box, "hermes/ocarcampos.20260411_105954_d895618f.jsonl",
                                        "home/.hermes/sessions/20260411_105954_d895618f.jsonl");
    copy_in(box, "hermes/ocarcampos.sessions.json", "home/.hermes/sessions/sessions.json");
    // The same arguments serve every refresh in this test, so differences between runs come from
    // the files alone.
    const std::vector<std::string> refresh = {"--db",     db,         "refresh", "--home",
                                              box.home(), "--source", "hermes"};

    // 41 turns from state.db, 6 from the gateway transcript of a session the
    // database lacks, none from the log of a session it holds.
    const RunResult first = box.run(refresh);
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.err, "");
    EXPECT_EQ(lines(first.out),
              (std::vector<std::string>{"Refreshed 47 message(s) into " + db, "  hermes: 47"}));
    // The first five sessions add up to the database's 41 turns (3 + 32 + 1 + 1 + 4); the last
    // brings the transcript's 6, making 47.
    EXPECT_EQ(sql_rows(db, "select thread_id, count(*) from messages group by thread_id order by thread_id"),
              (std::vector<std::vector<std::string>>{{"20260402_234602_b8743b", "3"},
                                                     {"20260402_235037_df7ef62b", "32"},
                                                     {"20260402_235636_3c1992", "1"},
                                                     {"20260403_000704_e32d5c", "1"},
                                                     {"20260403_000943_a550aa", "4"},
                                                     {"20260411_105954_d895618f", "6"}}));
    // This session is in both the database and a log file. A single distinct path, the store's,
    // shows that none of its 4 rows came from the log.
    EXPECT_EQ(sql_rows(db, "select distinct path from messages where thread_id = '20260403_000943_a550aa'"),
              (std::vector<std::vector<std::string>>{{store}}));
    // Nothing was written beside the store.
    EXPECT_EQ(names_in(box.path("home/.hermes")), (std::vector<std::string>{"sessions", "state.db"}));

    const RunResult listed = box.run({"sources", "--json", "--home", box.home()});
    ASSERT_EQ(listed.status, 0);
    for (const auto& row : parse_json(listed.out).items) {
        if (row.find("source")->text != "hermes") continue;
        // Three paths: the store, the transcript and the log, which is listed although it yields
        // no messages. The copied sessions.json is not among them.
        EXPECT_EQ(row.find("paths")->text, "3");
        ASSERT_EQ(row.find("examples")->items.size(), 3u);
        EXPECT_EQ(row.find("examples")->items[0].text, store);
        EXPECT_EQ(row.find("examples")->items[1].text, gateway);
        EXPECT_EQ(row.find("examples")->items[2].text, log);
    }

    const RunResult found =
        box.run({"--db", db, "search", "--json", "--no-bootstrap", "--source", "hermes", "qBittorrent"});
    ASSERT_EQ(found.status, 0) << found.err;
    // With --json each result is one line, so one line means one session, however many of its
    // messages match.
    ASSERT_EQ(lines(found.out).size(), 1u) << found.out;
    const auto result = parse_json(lines(found.out)[0]);
    EXPECT_EQ(result.find("session_id")->text, "20260402_235037_df7ef62b");
    EXPECT_EQ(result.find("title")->text, "/start");
    const RunResult resumed = box.run({"--db", db, "resume", "hermes:20260402_235037_df7ef62b"});
    EXPECT_EQ(resumed.status, 0);
    EXPECT_EQ(resumed.out, "hermes --resume 20260402_235037_df7ef62b\n");

    // A store cut short: one error line for it, its rows kept, and the same
    // again at the next refresh; the other files are untouched.
    const auto rows = sql_rows(db, MESSAGE_ROWS);
    const std::string whole = read_file(store);
    // Keeps the first third of the bytes: the file still begins as a database, but the rest of its
    // content is gone.
    write_file(store, whole.substr(0, whole.size() / 3));
    bump_time(store, 2);
    // The second run changes nothing on disk. It must report the error again, so a failed reading
    // may not be remembered as an unchanged file.
    for (int run = 0; run < 2; ++run) {
        const RunResult failed = box.run(refresh);
        EXPECT_EQ(failed.status, 0);
        const auto errors = lines(failed.err);
        ASSERT_EQ(errors.size(), 1u) << failed.err;
        // Only the source and path are fixed here; the reason after the colon is left open.
        EXPECT_TRUE(errors[0].starts_with("  error: hermes " + store + ": ")) << errors[0];
        // The counts cover all three paths: the transcript and the log are skipped as unchanged,
        // and the store is the errored one.
        EXPECT_EQ(lines(failed.out), (std::vector<std::string>{"Refreshed 0 message(s) into " + db,
                                                               "  skipped unchanged files: 2 (hermes 2)",
                                                               "  hermes skipped errored files: 1"}));
        EXPECT_EQ(sql_rows(db, MESSAGE_ROWS), rows);
    }
}

// Both the name of the conversation's folder and the session id that search and resume use.
const std::string CONVERSATION = "2bc22dd3cd194e7f95c02dd03fa796c9";

TEST(OpenHandsCli, RealConversationRefreshedSearchedAndGrownOneEventAtATime) {
    REQUIRE_REAL_SAMPLES();
    Sandbox box;
    const std::string db = box.path("index.sqlite");
    const fs::path folder = fs::path(box.home()) / ".openhands/sessions" / CONVERSATION;
    fs::create_directories(folder);
    fs::copy(real_sample("openhands/sheepvibes.sessions/" + CONVERSATION), folder,
             fs::copy_options::recursive);
    // The copy may carry over read-only permissions from the samples, while the test has to add
    // events and the sandbox has to delete everything. The folder is handled on its own because
    // the iterator below yields only what is inside it.
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add);
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add);
    // The program treats this folder as the conversation's single path: it is what sources lists,
    // what the skipped count of 1 refers to and what error lines begin with.
    const std::string events = (folder / "events").string();
    const std::vector<std::string> refresh = {"--db",     db,         "refresh",  "--home",
                                              box.home(), "--source", "openhands"};

    const RunResult first = box.run(refresh);
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.err, "");
    EXPECT_EQ(lines(first.out),
              (std::vector<std::string>{"Refreshed 3 message(s) into " + db, "  openhands: 3"}));
    const auto listed = lines(box.run({"sources", "--home", box.home()}).out);
    const auto row = std::find(listed.begin(), listed.end(), "openhands: 1 path(s) [builtin]");
    // Must stop the test on failure, since the next line reads the entry after this one for the
    // example path.
    ASSERT_NE(row, listed.end());
    EXPECT_EQ(*(row + 1), "  " + events);

    const RunResult found = box.run(
        {"--db", db, "search", "--json", "--no-bootstrap", "--source", "openhands", "subsequent pushes"});
    ASSERT_EQ(found.status, 0) << found.err;
    ASSERT_EQ(lines(found.out).size(), 1u) << found.out;
    const auto result = parse_json(lines(found.out)[0]);
    EXPECT_EQ(result.find("session_id")->text, CONVERSATION);
    EXPECT_EQ(result.find("title")->text, "GitHub PR Auto-Refresh for Code Review");
    // OpenHands documents no command that reopens these conversations.
    EXPECT_EQ(box.run({"--db", db, "resume", "openhands:" + CONVERSATION}).status, 1);

    // Nothing changed: nothing read.
    EXPECT_EQ(lines(box.run(refresh).out),
              (std::vector<std::string>{"Refreshed 0 message(s) into " + db,
                                        "  skipped unchanged files: 1 (openhands 1)"}));

    // A new event: its row is added, the rows before it stay as they were.
    const auto before = sql_rows(db, MESSAGE_ROWS);
    // The top-level message and args.content differ on purpose: the row must hold "Now rebase the
    // branch on main", not "thanks".
    write_file(events + "/25.json",
               R"({"id": 25, "timestamp": "2025-10-06T21:50:00.5", "source": "user", "message": "thanks",)"
               R"( "action": "message", "args": {"content": "Now rebase the branch on main"}})");
    // The time is moved on the folder, the path being tracked, rather than on the new event file.
    bump_time(events, 2);
    const RunResult grown = box.run(refresh);
    ASSERT_EQ(grown.status, 0) << grown.err;
    EXPECT_EQ(grown.err, "");
    auto after = sql_rows(db, MESSAGE_ROWS);
    ASSERT_EQ(after.size(), before.size() + 1);
    EXPECT_EQ(after.back()[3], "Now rebase the branch on main");
    // With the new row taken off, the rest must equal the earlier rows, ids included, so rewriting
    // the whole conversation would fail here.
    after.pop_back();
    EXPECT_EQ(after, before);

    // An event cut short (one being written): one error line naming it, the
    // conversation's rows kept, read again next time; whole, it is read.
    const auto kept = sql_rows(db, MESSAGE_ROWS);
    const std::string cut = events + "/26.json";
    write_file(cut, R"({"id": 26, "timestamp": "2025-10-06T21:51:00", "source": "agent", "action": "mess)");
    // Four seconds, because the folder was already set two seconds ahead; a smaller step could
    // land on or before that time.
    bump_time(events, 4);
    for (int run = 0; run < 2; ++run) {
        const RunResult failed = box.run(refresh);
        EXPECT_EQ(failed.status, 0);
        const auto errors = lines(failed.err);
        ASSERT_EQ(errors.size(), 1u) << failed.err;
        EXPECT_TRUE(errors[0].starts_with("  error: openhands " + events + ": ")) << errors[0];
        // The line begins with the folder but must also name the broken event, so a user can tell
        // which file to look at.
        EXPECT_NE(errors[0].find(cut), std::string::npos) << errors[0];
        EXPECT_EQ(sql_rows(db, MESSAGE_ROWS), kept);
    }
    // No bump_time follows: the failing runs were already repeated without one, so the completed
    // event is picked up the same way.
    write_file(cut,
               R"({"id": 26, "timestamp": "2025-10-06T21:51:00", "source": "agent", "action": "message",)"
               R"( "args": {"content": "Rebased."}})");
    const RunResult mended = box.run(refresh);
    EXPECT_EQ(mended.err, "");
    // One row more than before the cut event. The conversation goes from 3 rows to 4 with event 25
    // and to 5 with event 26.
    EXPECT_EQ(sql_rows(db, MESSAGE_ROWS).size(), kept.size() + 1);
}

}  // namespace
