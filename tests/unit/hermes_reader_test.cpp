// The Hermes agent reader: state.db read through the read-only store path
// (its -wal included, nothing written beside it), the CLI's session logs and
// the gateway's transcripts in sessions/, a session the database holds read
// from it alone, and the homes and profiles it is looked for in. The real
// samples come from WENDLOW_REAL_SAMPLES (those tests are skipped when it is
// unset) and are copied into a temporary home of Hermes's layout.

#include "sources/hermes_reader.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "../fixtures/sqlite_stores.hpp"
#include "../support/real_samples.hpp"
#include "../support/records.hpp"
#include "../support/scoped_env.hpp"
#include "../support/temp_dir.hpp"
#include "sources/naive_time.hpp"
#include "sqlite/readonly.hpp"
#include "unicode/unicode.hpp"

namespace {

namespace fs = std::filesystem;
namespace sources = wendlow::sources;
using wendlow::fixtures::FixtureDb;
using wendlow::models::ThreadMessage;
using wendlow::testing::any;
using wendlow::testing::collect;
using wendlow::testing::records_match;
using wendlow::testing::ScopedEnv;
using wendlow::testing::TempDir;

std::string place(const TempDir& dir, const std::string& name, const std::string& relative) {
    return wendlow::testing::copy_real_sample("hermes/" + name, dir.place(relative));
}

// Hermes writes its gateway and log times as the wall clock of its machine.
struct LocalZone {
    ScopedEnv tz;
    explicit LocalZone(const char* zone) : tz("TZ", zone) { ::tzset(); }
    ~LocalZone() { ::tzset(); }
};

std::vector<std::string> folder_names(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

void expect_sane(const std::vector<ThreadMessage>& records) {
    for (const ThreadMessage& m : records) {
        EXPECT_EQ(m.source, "hermes");
        EXPECT_FALSE(m.text.empty());
        EXPECT_TRUE(wendlow::unicode::is_valid_utf8(m.text));
        EXPECT_TRUE(m.role == "user" || m.role == "assistant") << m.role;
        EXPECT_FALSE(m.thread_id.empty());
        EXPECT_FALSE(m.title.empty());
    }
}

// The real state.db (schema version 6): 68 messages in 5 sessions, of which
// 41 are user or assistant turns with text; passed over are 25 tool results,
// one session_meta row and 2 assistant turns that only called tools.
TEST(HermesReader, RealStateDbGivesEveryTurnWithTextInIdOrder) {
    REQUIRE_REAL_SAMPLES();
    TempDir dir;
    const std::string db = place(dir, "ocarcampos.state.db", ".hermes/state.db");
    const auto records = collect(sources::hermes_messages, db);
    expect_sane(records);
    ASSERT_EQ(records.size(), 41u);
    std::map<std::string, int> per_session;
    for (const auto& m : records) ++per_session[m.thread_id];
    EXPECT_EQ(per_session, (std::map<std::string, int>{{"20260402_234602_b8743b", 3},
                                                       {"20260402_235037_df7ef62b", 32},
                                                       {"20260402_235636_3c1992", 1},
                                                       {"20260403_000704_e32d5c", 1},
                                                       {"20260403_000943_a550aa", 4}}));
    EXPECT_EQ(std::count_if(records.begin(), records.end(), [](const auto& m) { return m.role == "user"; }),
              17);
    // No session has a title of its own: each is named by its first prompt.
    EXPECT_TRUE(records_match(
        {records[0], records[3], records[4], records[40]},
        {"thread_id", "message_id", "line", "timestamp", "role", "cwd", "title"},
        {{"20260402_234602_b8743b", "1", 1, "2026-04-03T02:46:48.020175Z", "user", "", "hello there!"},
         {"20260402_235037_df7ef62b", "4", 4, "2026-04-03T02:50:58.613285Z", "user", "", "/start"},
         {"20260402_235636_3c1992", "6", 5, any, "user", "", "hello"},
         {"20260402_235037_df7ef62b", "68", 43, "2026-04-03T04:29:11.219546Z", "user", "", "/start"}}));
    EXPECT_EQ(records[0].text, "hello there!");
    EXPECT_TRUE(
        records[40].text.starts_with("ok, before I give you the data. Could sessions/ folder become too "
                                     "bigh in time that we fill our github repo? Also, we have"))
        << records[40].text;
    // Row 17 said a few words and called a tool: its words are kept; rows 43
    // and 55 only called tools and give nothing.
    const auto said =
        std::find_if(records.begin(), records.end(), [](const auto& m) { return m.message_id == "17"; });
    ASSERT_NE(said, records.end());
    EXPECT_TRUE(said->text.starts_with("Smart approach")) << said->text;
    for (const auto& m : records)
        EXPECT_TRUE(m.message_id != "43" && m.message_id != "55" && m.message_id != "5");
    // The read went through the read-only path: nothing appeared beside it.
    EXPECT_EQ(folder_names(dir.path(".hermes")), std::vector<std::string>{"state.db"});
}

// A live Hermes holds its newest turns in the -wal: they are read, and the
// store's folder is left byte for byte as it was.
TEST(HermesReader, TurnsOnlyInTheWalAreReadWithoutTouchingTheStore) {
    TempDir dir;
    TempDir temp("tmpdir");
    ScopedEnv tmpdir("TMPDIR", temp.path());
    const std::string db = dir.place(".hermes/state.db");
    FixtureDb writer(db);
    writer.exec("pragma journal_mode=wal; pragma wal_autocheckpoint=0;");
    writer.exec(
        "create table sessions (id text primary key, source text not null, started_at real not null, "
        "title text, parent_session_id text, cwd text, display_name text);"
        "create table messages (id integer primary key autoincrement, session_id text not null, role text "
        "not "
        "null, content text, tool_calls text, timestamp real not null, active integer, display_kind text);"
        "insert into sessions values ('S1', 'cli', 1775184387.5, 'Named session', null, '/work/app', null);"
        "insert into sessions values ('S2', 'cli', 1775184400, null, 'S1', null, 'Gateway name');");
    writer.exec("pragma wal_checkpoint(truncate)");
    writer.exec(
        "insert into messages (session_id, role, content, timestamp, active, display_kind) values"
        " ('S1', 'user', 'fix the parser', 1775184388, 1, null),"
        " ('S1', 'assistant', 'reasoning hidden', 1775184389, 0, null),"
        " ('S1', 'assistant', 'shown only in the log', 1775184390, 1, 'hidden'),"
        " ('S1', 'system', 'you are hermes', 1775184391, 1, null),"
        " ('S2', 'assistant', 'continued after compression', 1775184401, null, null),"
        " ('S1', 'assistant', 'Parser fixed.', 1775184392.25, null, null);");
    ASSERT_GT(fs::file_size(db + "-wal"), 0u);
    const auto before = folder_names(dir.path(".hermes"));
    std::vector<std::string> bytes_before;
    for (const auto& name : before) bytes_before.push_back(TempDir::read_all(dir.path(".hermes/" + name)));

    const auto records = collect(sources::hermes_messages, db);
    EXPECT_TRUE(records_match(
        records, {"thread_id", "message_id", "timestamp", "role", "cwd", "title", "text"},
        {{"S1", "1", "2026-04-03T02:46:28Z", "user", "/work/app", "Named session", "fix the parser"},
         {"S2", "5", any, "assistant", "", "Gateway name", "continued after compression"},
         {"S1", "6", "2026-04-03T02:46:32.250000Z", "assistant", any, any, "Parser fixed."}}));
    ASSERT_EQ(records.size(), 3u);
    const auto* parent = records[1].metadata.find("parent_session_id");
    ASSERT_NE(parent, nullptr);
    EXPECT_EQ(parent->text, "S1");
    EXPECT_EQ(folder_names(dir.path(".hermes")), before);
    std::vector<std::string> bytes_after;
    for (const auto& name : before) bytes_after.push_back(TempDir::read_all(dir.path(".hermes/" + name)));
    EXPECT_EQ(bytes_after, bytes_before);
    EXPECT_TRUE(fs::is_empty(temp.path()));
}

// Hostile copies of the real database: cut short, or not a database at all,
// each fail as one unreadable store; wrong types in the columns are read as
// far as they make sense, never a crash.
TEST(HermesReader, DamagedCopiesAreOneUnreadableStore) {
    REQUIRE_REAL_SAMPLES();
    TempDir dir;
    const std::string whole = TempDir::read_all(wendlow::testing::real_sample("hermes/ocarcampos.state.db"));
    for (const std::string& bytes :
         {whole.substr(0, whole.size() / 3), std::string("not a database at all"), whole.substr(0, 100)}) {
        const std::string db = dir.write("h/.hermes/state.db", bytes);
        EXPECT_THROW(collect(sources::hermes_messages, db), wendlow::sqlite::StoreUnreadable);
        EXPECT_EQ(folder_names(dir.path("h/.hermes")), std::vector<std::string>{"state.db"});
    }
}

TEST(HermesReader, WrongTypesInTheDatabaseAreReadAsFarAsTheyGo) {
    TempDir dir;
    const std::string db = dir.place(".hermes/state.db");
    {
        FixtureDb writer(db);
        writer.exec(
            "create table sessions (id, source, started_at, title);"
            "create table messages (id integer primary key, session_id, role, content, timestamp);"
            "insert into sessions values (7, 'cli', 'yesterday', x'00ff');"
            "insert into messages values (1, 7, 'user', 42, 'noon');"
            "insert into messages values (2, null, 'user', 'no session', 1);"
            "insert into messages values (3, 7, 'assistant', x'68656c6c6f', null);"
            "insert into messages values (4, 7, 'assistant', null, 5);");
    }
    const auto records = collect(sources::hermes_messages, db);
    EXPECT_TRUE(records_match(records, {"thread_id", "message_id", "timestamp", "text"},
                              {{"7", "1", "noon", "42"}, {"7", "3", "", "hello"}}));
    expect_sane(records);
}

// The CLI log of a session is the same conversation as its rows in
// state.db: read alone it gives the four turns, with the session's start as
// their time and its last update as the last one's; beside a database that
// holds the session it gives nothing.
TEST(HermesReader, RealSessionLogCountsOnceBesideTheDatabase) {
    REQUIRE_REAL_SAMPLES();
    LocalZone zone("UTC0");
    TempDir dir;
    const std::string log = place(dir, "ocarcampos.session_20260403_000943_a550aa.json",
                                  ".hermes/sessions/session_20260403_000943_a550aa.json");
    const auto records = collect(sources::hermes_messages, log);
    expect_sane(records);
    EXPECT_TRUE(records_match(
        records, {"thread_id", "message_id", "line", "timestamp", "role", "title", "text"},
        {{"20260403_000943_a550aa", any, 1, "2026-04-03T00:09:46.736343Z", "user", "hello", "hello"},
         {any, any, 2, "2026-04-03T00:09:46.736343Z", "assistant", "hello",
          "Hello! How can I help you today?"},
         {any, any, 3, "2026-04-03T00:09:46.736343Z", "user", any,
          "I am testing the configuration right now. I will quit this conversation and "
          "write you from telegram."},
         {any, any, 4, "2026-04-03T00:10:21.803130Z", "assistant", any,
          "Sounds good! I'll be here when you message from Telegram. Take care!"}}));

    place(dir, "ocarcampos.state.db", ".hermes/state.db");
    EXPECT_TRUE(collect(sources::hermes_messages, log).empty());
}

// The gateway transcript: 13 lines, of which 6 turns have text (lines 3 and
// 11 are assistant turns of tool calls only, 4, 8, 10 and 12 tool results, 1
// the session_meta line). Its times are the machine's wall clock.
TEST(HermesReader, RealGatewayTranscriptWithItsLocalTimes) {
    REQUIRE_REAL_SAMPLES();
    LocalZone zone("CLT4");  // four hours behind UTC, as the machine that wrote it was in April
    TempDir dir;
    const std::string path = place(dir, "ocarcampos.20260411_105954_d895618f.jsonl",
                                   ".hermes/sessions/20260411_105954_d895618f.jsonl");
    place(dir, "ocarcampos.sessions.json", ".hermes/sessions/sessions.json");
    const auto records = collect(sources::hermes_messages, path);
    expect_sane(records);
    const std::string title =
        "[Replying to: \"Camera event created — Family calendar for Tue Apr 14 AM. On the AI coding agents + "
        "GitHub projects — wan...";
    EXPECT_TRUE(records_match(records, {"thread_id", "line", "timestamp", "role", "title"},
                              {{"20260411_105954_d895618f", 2, "2026-04-11T15:00:15.653532Z", "user", title},
                               {any, 5, "2026-04-11T15:00:15.653532Z", "assistant", title},
                               {any, 6, "2026-04-11T15:16:06.069020Z", "user", title},
                               {any, 7, any, "assistant", any},
                               {any, 9, any, "assistant", any},
                               {any, 13, "2026-04-11T15:16:06.069020Z", "assistant", any}}));
    EXPECT_TRUE(records[5].text.starts_with("[✅ Complete] All 5 repos now live in `/mnt/data/Developing/`:"))
        << records[5].text;
    EXPECT_TRUE(records[5].text.ends_with("on whatever you want to tackle first.")) << records[5].text;

    // sessions.json names a gateway session by its chat.
    dir.write(
        ".hermes/sessions/sessions.json",
        R"({"agent:main:telegram:dm:1": {"session_id": "20260411_105954_d895618f", "display_name": "O'car"}})");
    EXPECT_EQ(collect(sources::hermes_messages, path).at(0).title, "O'car");
}

// Cut short inside a line, the transcript keeps the turns before the cut;
// a log cut short is no JSON and fails as one error naming the file.
TEST(HermesReader, DamagedSessionFiles) {
    REQUIRE_REAL_SAMPLES();
    TempDir dir;
    const std::string transcript =
        TempDir::read_all(wendlow::testing::real_sample("hermes/ocarcampos.20260411_105954_d895618f.jsonl"));
    const std::string cut = transcript.substr(0, transcript.find("SmartPlant exists"));
    const std::string path = dir.write(".hermes/sessions/20260411_105954_d895618f.jsonl", cut);
    const auto records = collect(sources::hermes_messages, path);
    EXPECT_EQ(records.size(), 4u);

    const std::string log = TempDir::read_all(
        wendlow::testing::real_sample("hermes/ocarcampos.session_20260403_000943_a550aa.json"));
    const std::string log_path = dir.write(".hermes/sessions/session_x.json", log.substr(0, log.size() / 2));
    try {
        collect(sources::hermes_messages, log_path);
        ADD_FAILURE() << "a log cut short was read";
    } catch (const wendlow::models::ReadError& error) {
        EXPECT_NE(std::string(error.what()).find(log_path), std::string::npos) << error.what();
    }

    // Wrong types: turns that are no objects, roles and contents of other kinds.
    const std::string odd = dir.write(
        ".hermes/sessions/session_odd.json",
        R"({"session_id": 5, "session_start": 17, "messages": [3, {"role": 1}, {"role": "user", "content": {"x": 1}},)"
        R"( {"role": "user", "content": [{"type": "text", "text": "from a list"}]}]})");
    EXPECT_TRUE(records_match(collect(sources::hermes_messages, odd),
                              {"thread_id", "line", "timestamp", "text"},
                              {{"odd", 4, "1970-01-01T00:00:17Z", "from a list"}}));
}

TEST(HermesReader, WallClockTimesBecomeUtc) {
    LocalZone zone("CET-1");
    struct Case {
        const char* stamp;
        const char* local;
        const char* utc;
    };
    for (const Case& c : std::vector<Case>{
             {"2026-04-11T11:00:15.653532", "2026-04-11T10:00:15.653532Z", "2026-04-11T11:00:15.653532Z"},
             {"2026-04-11T11:00:15", "2026-04-11T10:00:15Z", "2026-04-11T11:00:15Z"},
             {"2025-10-06T21:33:14.697765Z", "2025-10-06T21:33:14.697765Z", "2025-10-06T21:33:14.697765Z"},
             {"2025-10-06T21:33:14+02:00", "2025-10-06T19:33:14Z", "2025-10-06T19:33:14Z"},
             {"yesterday", "yesterday", "yesterday"},
             {"", "", ""},
             {"2026-02-30T11:00:15", "2026-02-30T11:00:15", "2026-02-30T11:00:15"},
         }) {
        EXPECT_EQ(sources::local_wall_time_text(c.stamp), c.local) << c.stamp;
        EXPECT_EQ(sources::utc_wall_time_text(c.stamp), c.utc) << c.stamp;
    }
}

// $HERMES_HOME replaces ~/.hermes; each profile is a home of its own; in
// sessions/ only the logs and transcripts are stores.
TEST(HermesReader, HomesProfilesAndTheFilesInThem) {
    TempDir dir;
    for (const char* file :
         {"h/.hermes/state.db", "h/.hermes/sessions/session_1.json", "h/.hermes/sessions/2.jsonl",
          "h/.hermes/sessions/sessions.json", "h/.hermes/sessions/request_dump_3.json",
          "h/.hermes/sessions/old/session_4.json", "h/.hermes/profiles/work/state.db",
          "h/.hermes/profiles/work/sessions/5.jsonl", "h/.hermes/config.yaml",
          "h/AppData/Local/hermes/state.db", "custom/state.db"})
        dir.write(file, "x");
    const auto roots = [&](wendlow::paths::Environment env) {
        return sources::resolve_roots(dir.path("h"), env, wendlow::paths::PathStyle::Posix);
    };
    EXPECT_EQ(sources::hermes_paths(roots({}), wendlow::paths::PathStyle::Posix),
              (std::vector<std::string>{
                  dir.path("h/.hermes/state.db"), dir.path("h/.hermes/sessions/2.jsonl"),
                  dir.path("h/.hermes/sessions/session_1.json"), dir.path("h/.hermes/profiles/work/state.db"),
                  dir.path("h/.hermes/profiles/work/sessions/5.jsonl"),
                  dir.path("h/AppData/Local/hermes/state.db")}));
    EXPECT_EQ(
        sources::hermes_paths(roots({{"HERMES_HOME", dir.path("custom")}}), wendlow::paths::PathStyle::Posix),
        std::vector<std::string>{dir.path("custom/state.db")});
    EXPECT_TRUE(
        sources::hermes_paths(roots({{"HERMES_HOME", dir.path("none")}}), wendlow::paths::PathStyle::Posix)
            .empty());
}

}  // namespace
