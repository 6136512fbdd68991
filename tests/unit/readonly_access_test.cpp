// The agents' databases are only ever read: the address a connection opens,
// the decoding of stored values, and proof that reading leaves a store's files
// exactly as they were, also while another program holds a write lock.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>

#include "../fixtures/sqlite_stores.hpp"
#include "../support/records.hpp"
#include "../support/temp_dir.hpp"
#include "sources/cursor_reader.hpp"
#include "sources/opencode_reader.hpp"
#include "sqlite/readonly.hpp"

namespace sqlite = wendlow::sqlite;

namespace {

using wendlow::fixtures::Blob;
using wendlow::fixtures::FixtureDb;
using wendlow::fixtures::SqlValue;
using wendlow::json::Json;
using wendlow::json::parse_json;
using wendlow::testing::collect;
using wendlow::testing::TempDir;
namespace sources = wendlow::sources;

// A "#" or "?" left as it is would end the path part of a file: URI, and a bare "%" would be taken
// for the start of an escape, so all three are encoded. The two UTF-8 bytes of "é" become one
// escape each, %C3%A9, while "/", "_", ".", "-", "~" and ":" stay. Nothing has to exist at the
// path.
TEST(ReadOnlyAddress, PercentEncodesEverythingButTheSafeCharacters) {
    EXPECT_EQ(sqlite::readonly_address("/a b/c#d?e%f/caf\xc3\xa9_.-~:x"),
              "file:/a%20b/c%23d%3Fe%25f/caf%C3%A9_.-~:x?mode=ro");
}

TEST(ReadOnlyAddress, WalDatabaseWithoutItsLogIsReadAsItStands) {
    TempDir dir;
    const std::string path = dir.path("w.db");
    {
        // Leaving this block closes the only connection. SQLite then folds the log back into the
        // database and removes it, while the file's header still says WAL, which is the state
        // asserted next.
        FixtureDb db(path);
        db.exec("PRAGMA journal_mode=WAL; CREATE TABLE t (x); INSERT INTO t VALUES (1);");
    }
    ASSERT_FALSE(std::filesystem::exists(path + "-wal"));
    // A read-only connection to a WAL database normally needs the log's side files; immutable=1
    // lets SQLite read without them and without locks. The comparison also relies on the temporary
    // path holding no character that would be encoded.
    EXPECT_EQ(sqlite::readonly_address(path), "file:" + path + "?mode=ro&immutable=1");
    FixtureDb writer(path);
    writer.exec("BEGIN IMMEDIATE; INSERT INTO t VALUES (2);");  // the writer's log now exists
    // An immutable connection ignores the log, and with it any rows committed there, so the flag
    // has to go as soon as a log exists.
    EXPECT_EQ(sqlite::readonly_address(path), "file:" + path + "?mode=ro");
    writer.exec("ROLLBACK");
    // An empty file has no header naming WAL mode, so it gets the ordinary address.
    EXPECT_EQ(sqlite::readonly_address(dir.write("plain.db", "")),
              "file:" + dir.path("plain.db") + "?mode=ro");
}

TEST(DecodeSqliteValue, EveryStorageClass) {
    TempDir dir;
    const std::string path = dir.path("v.db");
    struct Case {
        SqlValue stored;
        // Empty when the stored value decodes to nothing.
        std::optional<Json> expected;
    };
    // SQL NULL, the JSON text null and bytes that are not UTF-8 all come out as no value, whereas
    // text that merely fails to parse is kept as a string. In "\xc3\x28" the first byte announces
    // a two-byte character and the second cannot continue it; "\xff" never occurs in UTF-8.
    const std::vector<Case> cases = {
        {nullptr, std::nullopt},
        {std::int64_t{42}, Json::integer(42)},
        {2.5, Json::number_value(2.5)},
        {std::string(R"( {"a": [1, "b"]} )"), parse_json(R"({"a": [1, "b"]})")},
        {std::string("null"), std::nullopt},
        {std::string("7"), Json::integer(7)},
        {std::string("not json"), Json::string("not json")},
        {std::string("{broken"), Json::string("{broken")},
        {Blob{R"({"b": true})"}, parse_json(R"({"b": true})")},
        {Blob{"plain blob"}, Json::string("plain blob")},
        {Blob{"\xc3\x28"}, std::nullopt},
        {std::string("\xff text"), std::nullopt},
    };
    {
        FixtureDb db(path);
        // Column x has no declared type, so SQLite converts nothing on insert: the text "7" stays
        // text and reaches the decoder as such.
        db.exec("CREATE TABLE v (i INTEGER PRIMARY KEY, x)");
        for (std::size_t i = 0; i < cases.size(); ++i) {
            // The case's index is the primary key, so "order by i" returns row i for cases[i].
            db.run("INSERT INTO v VALUES (?, ?)", {static_cast<std::int64_t>(i), cases[i].stored});
        }
    }
    auto conn = sqlite::connect_sqlite_readonly(path);
    wendlow::sqlite::Statement stmt(conn, "select x from v order by i");
    for (std::size_t i = 0; i < cases.size(); ++i) {
        ASSERT_TRUE(stmt.step());
        EXPECT_EQ(sqlite::decode_sqlite_value(stmt, 0), cases[i].expected) << "case " << i;
    }
}

// A stored document decodes as decode_sqlite_value decodes it whenever it is
// intact; damage to one (bytes that are not UTF-8, a document that does not
// parse, and under Document any text that is no JSON) is an error naming it.
TEST(DecodeStoredJson, IntactValuesAsBeforeDamagedOnesNamed) {
    TempDir dir;
    const std::string path = dir.path("v.db");
    using F = sqlite::StoredJson;
    struct Case {
        SqlValue stored;
        F form;
        std::string error;  // "" when it decodes as decode_sqlite_value does
    };
    // Columns count from 1 and chars from 0: in {"a": } the closing brace, where a value was
    // expected, is char 6 and so column 7.
    const std::string bad_json =
        "X is not valid JSON (Expecting value: line 1 column 7 (char 6)), so its messages cannot be read";
    const std::string bad_bytes = "X is not UTF-8 text, so its messages cannot be read";
    // Under DocumentOrText, "not json" passes as plain text, but text that opens like an object or
    // array and does not parse is an error, even after a leading blank as in " [1, 2". Under
    // Document, "not json" is an error too.
    const std::vector<Case> cases = {
        {nullptr, F::Document, ""},
        {std::int64_t{42}, F::Document, ""},
        {2.5, F::DocumentOrText, ""},
        {std::string(R"( {"a": [1, "b"]} )"), F::Document, ""},
        {Blob{R"([{"b": true}])"}, F::Document, ""},
        {std::string("null"), F::Document, ""},
        {std::string("7"), F::DocumentOrText, ""},
        {std::string("\"quoted\""), F::DocumentOrText, ""},
        {std::string("not json"), F::DocumentOrText, ""},
        {std::string(""), F::DocumentOrText, ""},
        {Blob{"plain blob"}, F::DocumentOrText, ""},
        {std::string("{\"a\": }"), F::DocumentOrText, bad_json},
        {std::string(" [1, 2"), F::DocumentOrText,
         "X is not valid JSON (Expecting ',' delimiter: line 1 column 7 (char 6)), so its messages cannot be "
         "read"},
        {std::string("{\"a\": }"), F::Document, bad_json},
        {std::string("not json"), F::Document,
         "X is not valid JSON (Expecting value: line 1 column 1 (char 0)), so its messages cannot be read"},
        {Blob{"\xc3\x28"}, F::DocumentOrText, bad_bytes},
        {std::string("\xff text"), F::Document, bad_bytes},
    };
    {
        FixtureDb db(path);
        db.exec("CREATE TABLE v (i INTEGER PRIMARY KEY, x)");
        for (std::size_t i = 0; i < cases.size(); ++i) {
            db.run("INSERT INTO v VALUES (?, ?)", {static_cast<std::int64_t>(i), cases[i].stored});
        }
    }
    auto conn = sqlite::connect_sqlite_readonly(path);
    wendlow::sqlite::Statement stmt(conn, "select x from v order by i");
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE("case " + std::to_string(i));
        ASSERT_TRUE(stmt.step());
        if (cases[i].error.empty()) {
            // Both calls decode the same column of the current row, so the expected value comes
            // from the other decoder and needs no second table of results.
            EXPECT_EQ(sqlite::decode_stored_json(stmt, 0, cases[i].form, "X"),
                      sqlite::decode_sqlite_value(stmt, 0));
            continue;
        }
        try {
            (void)sqlite::decode_stored_json(stmt, 0, cases[i].form, "X");
            // Reached only when a damaged value decodes without throwing; without it such a case
            // would pass unnoticed.
            ADD_FAILURE() << "decoded";
        } catch (const sqlite::StoreUnreadable& error) {
            EXPECT_EQ(std::string(error.what()), cases[i].error);
        }
    }
}

struct Snapshot {
    std::string bytes;
    std::int64_t mtime_ns = 0;
    // Catches side files, such as a journal or log, that a reader might leave next to the
    // database.
    std::set<std::string> names;  // everything in the folder
};

Snapshot snapshot(const std::string& path) {
    Snapshot s;
    s.bytes = wendlow::testing::TempDir::read_all(path);
    struct stat st {};
    stat(path.c_str(), &st);
    // Nanoseconds show a write made within the same second: 2 s and 5 ns give 2000000005.
    s.mtime_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(path).parent_path())) {
        s.names.insert(entry.path().filename().string());
    }
    return s;
}

void expect_unchanged(const Snapshot& before, const std::string& path, const std::string& label) {
    Snapshot after = snapshot(path);
    // Compared as a plain truth value, so a failure prints the label and not the whole database.
    EXPECT_TRUE(after.bytes == before.bytes) << label;
    EXPECT_EQ(after.mtime_ns, before.mtime_ns) << label;
    EXPECT_EQ(after.names, before.names) << label;
}

enum class Store { Cursor, OpenCode };

std::size_t read_store(Store store, const std::string& path) {
    return store == Store::Cursor ? collect(sources::cursor_messages, path).size()
                                  : collect(sources::opencode_messages, path).size();
}

TEST(ReadOnlyAccess, ReadingLeavesTheStoreUntouched) {
    for (Store store : {Store::Cursor, Store::OpenCode}) {
        for (bool wal : {false, true}) {
            const std::string label =
                std::string(store == Store::Cursor ? "cursor" : "opencode") + (wal ? " wal" : " rollback");
            TempDir dir;
            // The store gets a folder of its own, so the names in a snapshot are those of the
            // store alone.
            const std::string path = dir.place("store/db");
            if (store == Store::Cursor) {
                wendlow::fixtures::make_cursor_modern_db(path);
            } else {
                wendlow::fixtures::make_opencode_db(path, false);
            }
            // The temporary connection closes at the end of this statement, before the first
            // snapshot; the WAL setting stays in the file.
            if (wal) FixtureDb(path).exec("PRAGMA journal_mode=WAL");
            const std::size_t expected = store == Store::Cursor ? 3 : 2;

            Snapshot before = snapshot(path);
            EXPECT_EQ(read_store(store, path), expected) << label;
            if (store == Store::OpenCode) {
                EXPECT_TRUE(sources::opencode_db_has_messages(path)) << label;
            }
            expect_unchanged(before, path, label + " idle");

            // Another program in the middle of a write: committed rows stay
            // readable and the reader adds nothing beside the store.
            FixtureDb writer(path);
            // BEGIN IMMEDIATE takes the write lock at once but still admits readers in both
            // journal modes. In WAL mode the new table stays uncommitted, so the expected count
            // does not change.
            writer.exec(wal ? "BEGIN IMMEDIATE; CREATE TABLE extra (x); INSERT INTO extra VALUES (1);"
                            : "BEGIN IMMEDIATE");
            // A fresh snapshot is needed because the writer itself may have added files to the
            // folder, which a comparison with the earlier one would blame on the reader.
            Snapshot locked = snapshot(path);
            EXPECT_EQ(read_store(store, path), expected) << label;
            expect_unchanged(locked, path, label + " locked");
            writer.exec("ROLLBACK");
        }
    }
}

}  // namespace
