// The one read path of other programs' databases: which stores are read in
// place and which through a private copy, that nothing beside a store is
// ever created or changed, and that every store that cannot be read fails
// with StoreUnreadable rather than reading as empty.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "../fixtures/sqlite_stores.hpp"
#include "../support/scoped_env.hpp"
#include "../support/temp_dir.hpp"
#include "sqlite/readonly.hpp"
#include "sqlite/readonly_snapshot.hpp"

namespace {

namespace fs = std::filesystem;
namespace sqlite = wendlow::sqlite;
using sqlite::StoreReadPath;
using wendlow::fixtures::FixtureDb;
using wendlow::testing::ScopedEnv;
using wendlow::testing::TempDir;

std::string bytes_of(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every entry of a folder with its mode and, for a regular file, its bytes
// (a pipe is never opened).
std::map<std::string, std::pair<std::string, unsigned>> listing(const fs::path& dir) {
    std::map<std::string, std::pair<std::string, unsigned>> out;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const fs::file_status status = fs::symlink_status(entry.path());
        out[entry.path().filename().string()] = {
            fs::is_regular_file(status) ? bytes_of(entry.path()) : std::string("(not a file)"),
            static_cast<unsigned>(status.permissions()) & 0777u};
    }
    return out;
}

std::int64_t count_rows(sqlite::Database& db) {
    sqlite::Statement count(db, "select count(*) from t");
    count.step();
    return count.integer(0);
}

// A WAL store whose last rows are only in its -wal, as a running program
// leaves it; `writer` keeps it that way while it lives.
std::unique_ptr<FixtureDb> live_wal_store(const std::string& path, int rows) {
    auto writer = std::make_unique<FixtureDb>(path);
    writer->exec("pragma journal_mode=wal; pragma wal_autocheckpoint=0; create table t (x)");
    writer->exec("pragma wal_checkpoint(truncate)");
    for (int i = 0; i < rows; ++i) writer->exec("insert into t values (" + std::to_string(i) + ")");
    return writer;
}

TEST(StoreReadPath, FollowsTheHeaderAndTheWal) {
    TempDir dir;
    const std::string wal_db = dir.path("wal.db");
    {
        FixtureDb db(wal_db);
        db.exec("pragma journal_mode=wal; create table t (x); insert into t values (1)");
    }
    const std::string plain_db = dir.path("plain.db");
    {
        FixtureDb db(plain_db);
        db.exec("create table t (x); insert into t values (1)");
    }
    EXPECT_EQ(sqlite::store_read_path(wal_db), StoreReadPath::InPlaceImmutable);
    EXPECT_EQ(sqlite::store_read_path(plain_db), StoreReadPath::InPlaceLocked);
    EXPECT_EQ(sqlite::store_read_path(dir.write("junk.db", "not a database")), StoreReadPath::InPlaceLocked);
    dir.write("wal.db-wal", "");
    EXPECT_EQ(sqlite::store_read_path(wal_db), StoreReadPath::InPlaceImmutable);
    dir.write("wal.db-wal", "frames");
    EXPECT_EQ(sqlite::store_read_path(wal_db), StoreReadPath::PrivateCopy);
    // SQLite takes any -wal beside a store as its own, even an empty one
    // beside a store with a rollback journal.
    dir.write("plain.db-wal", "");
    EXPECT_EQ(sqlite::store_read_path(plain_db), StoreReadPath::PrivateCopy);
}

TEST(StoreSnapshot, ALiveWalStoreIsReadWholeThroughAnOwnerOnlyCopyAndNothingBesideItChanges) {
    TempDir dir;
    TempDir temp("tmpdir");
    const ScopedEnv tmpdir("TMPDIR", temp.path());
    const std::string path = dir.path("store.db");
    auto writer = live_wal_store(path, 3);
    const auto before = listing(dir.path());
    ASSERT_TRUE(before.count("store.db-wal") && before.count("store.db-shm"));
    const mode_t mask = ::umask(0);
    {
        sqlite::StoreSnapshot snapshot = sqlite::open_store_snapshot(path);
        EXPECT_EQ(count_rows(snapshot.db), 3);
        ASSERT_FALSE(snapshot.copy.path.empty());
        EXPECT_EQ(static_cast<unsigned>(fs::status(snapshot.copy.path).permissions()) & 0777u, 0700u);
        for (const auto& [name, file] : listing(snapshot.copy.path)) EXPECT_EQ(file.second, 0600u) << name;
        // Closing the copy writes nothing back into it: no checkpoint needs
        // room for the -wal's pages a second time.
        snapshot.db.close();
        EXPECT_EQ(fs::file_size(snapshot.copy.path + "/store.db"), fs::file_size(path));
        EXPECT_EQ(fs::file_size(snapshot.copy.path + "/store.db-wal"), fs::file_size(path + "-wal"));
    }
    ::umask(mask);
    EXPECT_EQ(listing(dir.path()), before);
    EXPECT_TRUE(fs::is_empty(temp.path()));
}

TEST(StoreSnapshot, StoresWithoutAWalAreReadInPlaceWithoutAFileMore) {
    TempDir dir;
    const std::string wal_db = dir.path("wal/store.db");
    fs::create_directories(dir.path("wal"));
    {
        FixtureDb db(wal_db);
        db.exec("pragma journal_mode=wal; create table t (x); insert into t values (1), (2)");
    }
    const std::string plain_db = dir.path("plain/store.db");
    fs::create_directories(dir.path("plain"));
    {
        FixtureDb db(plain_db);
        db.exec("create table t (x); insert into t values (1), (2)");
    }
    for (const std::string& path : {wal_db, plain_db}) {
        const auto before = listing(fs::path(path).parent_path());
        {
            sqlite::StoreSnapshot snapshot = sqlite::open_store_snapshot(path);
            EXPECT_TRUE(snapshot.copy.path.empty());
            EXPECT_EQ(count_rows(snapshot.db), 2);
        }
        EXPECT_EQ(listing(fs::path(path).parent_path()), before) << path;
    }
}

// Each way a store cannot be read, with the start of its message; a reader
// fails its file with it instead of reading the store as empty.
TEST(StoreSnapshot, StoresThatCannotBeReadFailWithStoreUnreadable) {
    TempDir dir;
    TempDir temp("tmpdir");
    auto good_db = [&](const std::string& name) {
        const std::string path = dir.path(name);
        fs::create_directories(fs::path(path).parent_path());
        FixtureDb db(path);
        db.exec("create table t (x); insert into t values (1)");
        return path;
    };
    struct Case {
        std::string label;
        std::string path;
        std::string message_start;
        std::string tmpdir;
    };
    std::vector<Case> cases;
    cases.push_back({"no database", dir.write("junk/store.db", std::string(4096, 'x')),
                     "cannot read the database: file is not a database", temp.path()});
    {
        const std::string path = good_db("damaged/store.db");
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(100);
        file << std::string(3000, '\xff');
        cases.push_back(
            {"damaged", path, "cannot read the database: database disk image is malformed", temp.path()});
    }
    {
        const std::string path = good_db("pipe/store.db");
        ::mkfifo((path + "-shm").c_str(), 0600);
        cases.push_back(
            {"pipe beside it", path,
             "cannot read the database: it or its -wal, -shm or -journal file is not a regular file",
             temp.path()});
    }
    {
        fs::create_directories(dir.path("fifo"));
        ::mkfifo(dir.path("fifo/store.db").c_str(), 0600);
        cases.push_back(
            {"pipe at the path", dir.path("fifo/store.db"),
             "cannot read the database: it or its -wal, -shm or -journal file is not a regular file",
             temp.path()});
    }
    {
        fs::create_directories(dir.path("nocopy"));
        auto writer = live_wal_store(dir.path("nocopy/store.db"), 2);
        // The files as the program leaves them, without its connection.
        fs::create_directories(dir.path("nocopy2"));
        for (const char* suffix : {"", "-wal"})
            fs::copy_file(dir.path("nocopy/store.db") + suffix, dir.path("nocopy2/store.db") + suffix);
        cases.push_back({"no temporary folder", dir.path("nocopy2/store.db"),
                         "cannot read the database: cannot make a private folder in the temporary folder " +
                             temp.path() + "/missing: No such file or directory",
                         temp.path() + "/missing"});
    }
    {
        // A -wal of another database, copied in beside the store: SQLite
        // would replay it and read the store as that other database.
        const std::string path = good_db("foreign/store.db");
        fs::create_directories(dir.path("other"));
        FixtureDb other(dir.path("other/other.db"));
        other.exec("pragma journal_mode=wal; pragma wal_autocheckpoint=0; create table z (x)");
        other.exec("insert into z values (randomblob(5000))");
        fs::copy_file(dir.path("other/other.db-wal"), path + "-wal");
        cases.push_back(
            {"foreign -wal", path,
             "cannot read the database: its -wal file does not belong to it or is damaged (the table "
             "t is missing from it)",
             temp.path()});
    }
    {
        // A crash in the middle of a write leaves a hot journal: the old
        // pages that a read-only connection may not put back.
        const std::string source = dir.path("hot-source/store.db");
        fs::create_directories(fs::path(source).parent_path());
        FixtureDb db(source);
        db.exec("pragma journal_mode=delete; pragma cache_size=1; create table t (x)");
        db.exec(
            "with recursive n(i) as (select 1 union all select i + 1 from n where i < 200) "
            "insert into t select randomblob(2000) from n");
        db.exec("begin; update t set x = randomblob(2000)");
        fs::create_directories(dir.path("hot"));
        for (const char* suffix : {"", "-journal"})
            fs::copy_file(source + suffix, dir.path("hot/store.db") + suffix);
        db.exec("rollback");
        cases.push_back({"hot journal", dir.path("hot/store.db"),
                         "cannot read the database: another program left an unfinished write in it",
                         temp.path()});
    }
    for (const Case& c : cases) {
        const ScopedEnv tmpdir("TMPDIR", c.tmpdir);
        const auto before = listing(fs::path(c.path).parent_path());
        try {
            sqlite::StoreSnapshot snapshot = sqlite::open_store_snapshot(c.path);
            sqlite::Statement query(snapshot.db, "select count(*) from t");
            while (query.step()) {
            }
            ADD_FAILURE() << c.label << ": read";
        } catch (const sqlite::DatabaseError& error) {
            // What a reader turns into StoreUnreadable.
            try {
                sqlite::throw_unreadable(error);
            } catch (const sqlite::StoreUnreadable& unreadable) {
                EXPECT_EQ(std::string(unreadable.what()).rfind(c.message_start, 0), 0u)
                    << c.label << ": " << unreadable.what();
            }
        } catch (const sqlite::StoreUnreadable& error) {
            EXPECT_EQ(std::string(error.what()).rfind(c.message_start, 0), 0u)
                << c.label << ": " << error.what();
        }
        EXPECT_EQ(listing(fs::path(c.path).parent_path()), before) << c.label;
        EXPECT_TRUE(fs::is_empty(temp.path())) << c.label;
    }
}

TEST(StoreSnapshot, NamesMissingSchemaTellsSchemaFromDamage) {
    EXPECT_TRUE(sqlite::names_missing_schema(sqlite::DatabaseError(1, "no such table: part")));
    EXPECT_TRUE(sqlite::names_missing_schema(sqlite::DatabaseError(1, "no such column: s.path")));
    EXPECT_FALSE(sqlite::names_missing_schema(sqlite::DatabaseError(11, "database disk image is malformed")));
    EXPECT_FALSE(sqlite::names_missing_schema(sqlite::DatabaseError(5, "database is locked")));
    EXPECT_FALSE(sqlite::names_missing_schema(sqlite::DatabaseError(1, "near \"x\": syntax error")));
}

}  // namespace
