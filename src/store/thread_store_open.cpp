// Opening the index: the private folder, the connection, the journal mode and
// the schema.

#include <sqlite3.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <filesystem>
#include <system_error>

#include "paths/locations.hpp"
#include "sqlite/readonly.hpp"
#include "store/thread_store.hpp"
#include "store/thread_store_schema.hpp"

namespace wendlow::store {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const std::string& path, int code, const std::string& reason) {
    throw sqlite::DatabaseError(code, "Could not open index database " + path + ": " + reason);
}

// The program's own folder is kept owner-only, and so is any folder it creates
// for a --db path. An existing folder that the user named with --db (the
// current directory, /tmp, a project folder) is theirs: changing its mode could
// lock out other users of a shared folder, so only the database file itself is
// made private there.
void prepare_folder(const std::string& db_path) {
    fs::path parent = fs::path(db_path).parent_path();
    if (parent.empty()) parent = ".";
    std::error_code error;
    if (!fs::exists(parent, error)) {
        paths::ensure_private_dir(parent.string());
        return;
    }
    if (fs::is_directory(parent, error) && fs::equivalent(parent, paths::default_data_dir(), error)) {
        paths::ensure_private_dir(parent.string());
    }
}

// Reads the header, which fails on a file that is not an SQLite database
// before anything (a journal, a WAL file, a mode change) is written.
void check_readable(sqlite::Database& db, const std::string& path) {
    try {
        db.exec("PRAGMA schema_version");
    } catch (const sqlite::DatabaseError& error) {
        fail(path, error.code, error.what());
    }
}

bool has_table(sqlite::Database& db, const char* name) {
    sqlite::Statement query(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1");
    query.bind(1, name);
    return query.step();
}

void check_fts5(sqlite::Database& db) {
    try {
        sqlite::Statement probe(db, "SELECT fts5(NULL)");
    } catch (const sqlite::DatabaseError& error) {
        throw sqlite::DatabaseError(error.code, "SQLite library lacks the FTS5 extension");
    }
}

// An index that exists but that this user may not change: the file or its
// folder (where the write-ahead log goes) is not writable, as for an index in
// another user's folder. Such an index is opened read-only and answers as it
// stands; nothing in it or beside it is created or changed.
bool exists_read_only(const std::string& path) {
#ifdef _WIN32
    (void)path;
    return false;
#else
    std::error_code error;
    if (!fs::is_regular_file(path, error)) return false;
    fs::path parent = fs::path(path).parent_path();
    if (parent.empty()) parent = ".";
    return ::access(path.c_str(), W_OK) != 0 || ::access(parent.c_str(), W_OK) != 0;
#endif
}

// The index is private from its first byte: a missing file is created 0600
// before SQLite opens it, since a file that SQLite creates gets 0644 (or more
// under a small umask) until it is tightened, and another user who opens it in
// that moment keeps the descriptor. SQLite gives the -wal, -shm and -journal
// files it creates the database file's mode; an index left by an older
// version is tightened with its companions once it is known to be one.
void create_private(const std::string& path) {
    try {
        paths::create_private_file(path);
    } catch (const fs::filesystem_error& error) {
        fail(path, SQLITE_CANTOPEN, error.code().message());
    }
}

// An index known to be one (a file that is no database is left as it is).
void tighten_index_files(const std::string& path) {
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) paths::ensure_private_file(path + suffix);
}

}  // namespace

sqlite::Database open_index_database(const std::string& path) {
    std::error_code error;
    if (fs::is_directory(path, error)) fail(path, SQLITE_CANTOPEN, "it is a directory");
    if (exists_read_only(path)) {
        std::optional<sqlite::Database> db;
        try {
            db.emplace(sqlite::connect_sqlite_readonly(path));
        } catch (const sqlite::DatabaseError& e) {
            fail(path, e.code, e.what());
        }
        check_readable(*db, path);
        return std::move(*db);
    }
    prepare_folder(path);
    create_private(path);

    std::optional<sqlite::Database> db;
    try {
        db.emplace(path, sqlite::OpenMode::ReadWriteCreate);
    } catch (const sqlite::DatabaseError& e) {
        fail(path, e.code, e.what());
    }
    check_readable(*db, path);
    tighten_index_files(path);
    try {
        check_fts5(*db);
        // Write-ahead logging lets a search read the last committed state while
        // a long refresh writes. With the default rollback journal the refresh
        // takes an exclusive lock as soon as its cache spills to the file, and
        // a concurrent search waits out its 5 seconds and fails.
        // Transcript messages run to a few kilobytes: with 8 KiB pages far
        // fewer of them spill to overflow pages or leave half a page empty.
        // It only takes effect while the file is still empty.
        db->exec("PRAGMA page_size=8192");
        db->exec("PRAGMA journal_mode=WAL");
        const bool new_fts = !has_table(*db, "messages_fts");
        db->exec(SCHEMA_SQL);
        if (new_fts) {
            // A larger in-memory buffer for the full-text index writes fewer,
            // larger segments, which makes the whole-index rebuild of every
            // refresh markedly cheaper. Set once: it lives in the table's own
            // configuration, and writing it at every opening would make a
            // search wait for a refresh's write lock.
            db->exec("INSERT INTO messages_fts(messages_fts, rank) VALUES('hashsize', 33554432)");
        }
    } catch (const sqlite::DatabaseError& e) {
        fail(path, e.code, e.what());
    }
    paths::ensure_private_file(path);
    return std::move(*db);
}

}  // namespace wendlow::store
