/*
 * Exercises the SQLite wrapper against real databases, in memory and on disk: building read-only
 * URIs, binding and reading values, reporting errors and choosing how a path is opened. Database
 * opens the connection, and a Statement prepared on it is bound, stepped and read, then reset
 * before it is used again. Failures surface as DatabaseError.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "../support/temp_dir.hpp"
#include "sqlite/connection.hpp"

using namespace wendlow::sqlite;

// A raw ? would start the query part, # the fragment and % an escape, so a path holding them would
// name another file. Encoding works on bytes: the two UTF-8 bytes of é become %C3%A9.
TEST(Sqlite, ReadOnlyUriPercentEncodesEverythingButPathCharacters) {
    struct Case {
        std::string path;
        std::string uri;
    };
    const Case cases[] = {
        {"/home/me/.cursor/state.vscdb", "file:/home/me/.cursor/state.vscdb?mode=ro"},
        {"/a b/c?d#e%f", "file:/a%20b/c%3Fd%23e%25f?mode=ro"},
        {"C:/Users/x~y_z-1.db", "file:C:/Users/x~y_z-1.db?mode=ro"},
        {"rel/&=+", "file:rel/%26%3D%2B?mode=ro"},
        {"/caf\xC3\xA9", "file:/caf%C3%A9?mode=ro"},
        {"C:\\x", "file:C:%5Cx?mode=ro"},
        {"", "file:?mode=ro"},
    };
    for (const auto& c : cases) EXPECT_EQ(read_only_uri(c.path), c.uri) << c.path;
}

TEST(Sqlite, BindsReadsByNameAndNull) {
    Database db(":memory:", OpenMode::ReadWriteCreate);
    Statement query(db, "SELECT ?1 AS t, ?2 AS i, ?3 AS r, ?4 AS n");
    query.bind(1, std::string("text"))
        .bind(2, std::int64_t{1} << 40)
        .bind(3, 0.5)
        .bind(4, std::optional<std::string>());
    ASSERT_TRUE(query.step());
    EXPECT_EQ(query.text("t"), "text");
    EXPECT_EQ(query.integer("i"), std::int64_t{1} << 40);
    // Parameters count from 1 but columns from 0, so column 2 is r, bound as parameter 3.
    EXPECT_DOUBLE_EQ(query.real(2), 0.5);
    EXPECT_TRUE(query.is_null(query.column_index("n")));
    // NULL reads as an empty string; only is_null tells the two apart.
    EXPECT_EQ(query.text("n"), "");
    EXPECT_THROW(query.column_index("nope"), DatabaseError);
    EXPECT_FALSE(query.step());
}

TEST(Sqlite, ErrorsCarrySqliteMessageAndStatementsRecover) {
    Database db(":memory:", OpenMode::ReadWriteCreate);
    try {
        db.exec("SELECT * FROM missing_table");
        FAIL() << "no error";
    } catch (const DatabaseError& e) {
        EXPECT_EQ(std::string(e.what()), "no such table: missing_table");
    }
    db.exec("CREATE TABLE t (k TEXT UNIQUE)");
    Statement insert(db, "INSERT INTO t VALUES (?1)");
    insert.bind(1, "a").run();
    // SQLite refuses new bindings on a statement that has been stepped until it is reset.
    insert.reset();
    EXPECT_THROW(insert.bind(1, "a").run(), DatabaseError);
    // The failed statement can be used again at once.
    insert.reset();
    insert.bind(1, "b").run();
    Statement count(db, "SELECT count(*) FROM t");
    ASSERT_TRUE(count.step());
    // The rows are a and b; the rejected duplicate added nothing.
    EXPECT_EQ(count.integer(0), 2);
}

TEST(Sqlite, ReadOnlyUriOpensReadOnlyAndRefusesWrites) {
    const wendlow::testing::TempDir dir("sqlite");
    const std::string path = dir.path("odd name?#.db");
    {
        // The inner scope closes the writing connection before the file is opened read-only.
        Database db(path, OpenMode::ReadWriteCreate);
        db.exec("CREATE TABLE t (x); INSERT INTO t VALUES (1)");
    }
    {
        Database db(read_only_uri(path), OpenMode::ReadOnlyUri);
        Statement query(db, "SELECT x FROM t");
        ASSERT_TRUE(query.step());
        EXPECT_EQ(query.integer(0), 1);
        EXPECT_THROW(db.exec("INSERT INTO t VALUES (2)"), DatabaseError);
    }
    // Read-only mode doesn't create a file, so a missing database is an error at opening.
    EXPECT_THROW(Database(read_only_uri(dir.path("missing.db")), OpenMode::ReadOnlyUri), DatabaseError);
}

TEST(Sqlite, RelativePathThatLooksLikeUriStaysAPath) {
    const wendlow::testing::TempDir dir("sqlite");
    const auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir.root());
    {
        // Taken as a URI, this name would open an in-memory database and leave no file behind.
        Database db("file:x.db?mode=memory", OpenMode::ReadWriteCreate);
        db.exec("CREATE TABLE t (x)");
    }
    EXPECT_TRUE(std::filesystem::exists("file:x.db?mode=memory"));
    // The working directory belongs to the whole process, so it is put back for the tests that run
    // after this one.
    std::filesystem::current_path(cwd);
}
