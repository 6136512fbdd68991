// The Crush reader: visible text parts, roles, Unix-second times, the project
// folder as cwd, and turns that exist only in the -wal file of a live store,
// read without writing anything beside it.

#include "sources/crush_reader.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>

#include "../fixtures/agent_db_stores.hpp"
#include "../support/real_samples.hpp"
#include "../support/records.hpp"
#include "../support/scoped_env.hpp"
#include "../support/temp_dir.hpp"
#include "json/json.hpp"
#include "sqlite/readonly.hpp"

namespace {

using wendlow::fixtures::FixtureDb;
using wendlow::json::parse_json;
using wendlow::testing::any;
using wendlow::testing::collect;
using wendlow::testing::records_match;
using wendlow::testing::ScopedEnv;
using wendlow::testing::TempDir;
namespace fx = wendlow::fixtures;
namespace fs = std::filesystem;
namespace sources = wendlow::sources;

// The finish part adds nothing to the record, so a message with these parts reads just "add a draw
// test".
constexpr const char* USER_PARTS =
    R"([{"type":"text","data":{"text":"add a draw test"}},{"type":"finish","data":{"reason":"stop"}}])";
// Of the three parts only the text one may show up: the expected record is "Running it now.", with
// neither the reasoning nor the tool call in it.
constexpr const char* ASSISTANT_PARTS =
    R"([{"type":"reasoning","data":{"thinking":"hidden"}},{"type":"text","data":{"text":"Running it now."}},)"
    R"({"type":"tool_call","data":{"id":"c1","name":"bash","input":"{}"}}])";
constexpr const char* TOOL_PARTS =
    R"([{"type":"tool_result","data":{"tool_call_id":"c1","content":"FAIL"}}])";

TEST(CrushReader, VisibleTextOfUserAndAssistantMessagesInWrittenOrder) {
    TempDir dir;
    const std::string path = dir.path("conecta4/.crush/crush.db");
    fs::create_directories(fs::path(path).parent_path());
    {
        // The inner scope ends the fixture's lifetime before the reader opens the same path.
        FixtureDb db(path);
        fx::create_crush_schema(db);
        fx::add_crush_session(db, "S1", "Draw test");
        fx::add_crush_session(db, "S2", "New Session");  // never titled
        // Same second for all three: the written order decides.
        fx::add_crush_message(db, "m1", "S1", "user", USER_PARTS, 1754457380);
        fx::add_crush_message(db, "m2", "S1", "assistant", ASSISTANT_PARTS, 1754457380);
        fx::add_crush_message(db, "m3", "S1", "tool", TOOL_PARTS, 1754457380);
        // An assistant message with only a finish part has no visible text, so no record is
        // expected for it.
        fx::add_crush_message(db, "m4", "S1", "assistant", R"([{"type":"finish","data":{}}])", 1754457381);
        fx::add_crush_message(db, "m5", "S2", "user", R"([{"type":"text","data":{"text":"second"}}])",
                              1754457390);
        // Parts that don't parse drop this one message; m5 in the same session is still read.
        fx::add_crush_message(db, "m6", "S2", "user", "not json", 1754457391);
    }
    auto records = collect(sources::crush_messages, path);
    // The untitled session S2 takes its title from its message text, "second", and not from the
    // stored "New Session".
    EXPECT_TRUE(records_match(
        records, {"source", "thread_id", "message_id", "line", "timestamp", "role", "title", "text"},
        {{"crush", "S1", "m1", 1, "2025-08-06T05:16:20Z", "user", "Draw test", "add a draw test"},
         {"crush", "S1", "m2", 2, any, "assistant", "Draw test", "Running it now."},
         {"crush", "S2", "m5", 5, "2025-08-06T05:16:30Z", "user", "second", "second"}}));
    for (const auto& m : records) {
        EXPECT_EQ(m.cwd, dir.path("conecta4"));
        EXPECT_EQ(m.metadata, parse_json("{}"));
    }
}

// Both the file name and the dot folder are stripped, so /w/p/.crush/crush.db gives /w/p. A plain
// crush folder marks no project and gives an empty string.
TEST(CrushReader, ProjectFolderOnlyForStoresInsideAProject) {
    EXPECT_EQ(sources::crush_project_dir("/w/p/.crush/crush.db"), "/w/p");
    EXPECT_EQ(sources::crush_project_dir("/w/p/.opencode/opencode.db"), "/w/p");
    EXPECT_EQ(sources::crush_project_dir("/data/crush/crush.db"), "");
}

// A store that cannot be read fails its file, so that the refresh keeps what
// the index held for it; one of another schema is read as holding nothing.
TEST(CrushReader, BrokenStoresFailAndStoresOfAnotherSchemaGiveNothing) {
    TempDir dir;
    EXPECT_THROW(collect(sources::crush_messages, dir.write("a/.crush/crush.db", "not a database")),
                 wendlow::sqlite::StoreUnreadable);
    EXPECT_THROW(collect(sources::crush_messages, dir.path("missing/crush.db")),
                 wendlow::sqlite::StoreUnreadable);
    const std::string other = dir.path("b/crush.db");
    fs::create_directories(fs::path(other).parent_path());
    {
        FixtureDb db(other);
        db.exec("create table unrelated (x)");
    }
    EXPECT_TRUE(collect(sources::crush_messages, other).empty());
}

// A message's parts that no longer decode fail the file, naming the
// message, instead of dropping it: on a copy of the real store where one is
// given, else on a fixture.
TEST(CrushReader, PartsThatNoLongerDecodeFailTheFile) {
    TempDir dir;
    const std::string path = dir.path("p/.crush/crush.db");
    fs::create_directories(fs::path(path).parent_path());
    const std::string real = wendlow::testing::existing_real_sample("crush/conecta4.crush.db");
    if (!real.empty()) {
        fs::copy_file(real, path);
        fs::permissions(path, fs::perms(0644), fs::perm_options::replace);
    } else {
        FixtureDb db(path);
        fx::create_crush_schema(db);
        fx::add_crush_session(db, "S1", "Draw test");
        fx::add_crush_message(db, "m1", "S1", "user", USER_PARTS, 1754457380);
    }
    ASSERT_FALSE(collect(sources::crush_messages, path).empty());
    std::string id;
    {
        FixtureDb db(path);
        sqlite3_stmt* stmt = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db.handle(),
                                     "select id from messages where role = 'user' order by rowid limit 1", -1,
                                     &stmt, nullptr),
                  SQLITE_OK);
        ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
        id = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        sqlite3_finalize(stmt);
        db.run("update messages set parts = substr(parts, 1, length(parts) - 2) where id = ?", {id});
    }
    try {
        collect(sources::crush_messages, path);
        ADD_FAILURE() << "the file was read";
    } catch (const wendlow::sqlite::StoreUnreadable& error) {
        const std::string what = error.what();
        const std::string head = "the parts column of message \"" + id + "\" is not valid JSON (";
        EXPECT_EQ(what.substr(0, head.size()), head);
        EXPECT_TRUE(what.ends_with("), so its messages cannot be read")) << what;
    }
}

// Crush holds its store open in WAL mode: the newest turns are in the -wal
// until a checkpoint. They must be read, and the store's folder must look the
// same afterwards, byte for byte, with no copy left in the temp folder.
TEST(CrushReader, TurnsOnlyInTheWalAreReadWithoutTouchingTheStore) {
    TempDir dir;
    TempDir temp("tmpdir");
    // Temporary files placed through TMPDIR now land in a folder of their own, where a leftover
    // copy can be seen. It is declared after temp, so it is destroyed before that folder is.
    ScopedEnv tmpdir("TMPDIR", temp.path());
    const std::string path = dir.path("p/.crush/crush.db");
    fs::create_directories(fs::path(path).parent_path());
    // This connection must stay open during the reads: SQLite checkpoints and removes the -wal
    // when the last connection closes.
    FixtureDb writer(path);
    // Without autocheckpoint=0 SQLite could move the new rows into the main file by itself.
    writer.exec("pragma journal_mode=wal; pragma wal_autocheckpoint=0;");
    fx::create_crush_schema(writer);
    fx::add_crush_session(writer, "S1", "Live");
    // Moves the schema and the session into the main file and empties the -wal, so the two
    // messages added next exist only there.
    writer.exec("pragma wal_checkpoint(truncate)");
    fx::add_crush_message(writer, "m1", "S1", "user", USER_PARTS, 1754457380);
    fx::add_crush_message(writer, "m2", "S1", "assistant", ASSISTANT_PARTS, 1754457381);
    ASSERT_GT(fs::file_size(path + "-wal"), 0u);

    // Pairs of file name and content, sorted because directory iteration has no fixed order.
    // Added, removed and changed files all make two snapshots differ.
    auto snapshot = [&] {
        std::vector<std::pair<std::string, std::string>> files;
        for (const auto& entry : fs::directory_iterator(fs::path(path).parent_path()))
            files.emplace_back(entry.path().filename().string(), TempDir::read_all(entry.path().string()));
        std::sort(files.begin(), files.end());
        return files;
    };
    const auto before = snapshot();
    auto records = collect(sources::crush_messages, path);
    EXPECT_TRUE(records_match(records, {"message_id", "text"},
                              {{"m1", "add a draw test"}, {"m2", "Running it now."}}));
    EXPECT_EQ(snapshot(), before);
    EXPECT_TRUE(fs::is_empty(temp.path()));

    // Stopping after the first record releases the copy as well.
    int seen = 0;
    // The first call makes seen 1, and 1 < 1 is false, so the sink asks to stop at once although
    // two messages are stored.
    sources::crush_messages(path, [&](wendlow::models::ThreadMessage&&) { return ++seen < 1; });
    EXPECT_EQ(seen, 1);
    EXPECT_TRUE(fs::is_empty(temp.path()));
}

}  // namespace
