#include "sqlite/readonly_snapshot.hpp"

#include <sqlite3.h>
#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include "paths/regular_file.hpp"
#include "sqlite/readonly.hpp"

namespace wendlow::sqlite {

namespace fs = std::filesystem;

namespace {

struct FileState {
    std::uintmax_t size = 0;
    fs::file_time_type mtime;
    bool operator==(const FileState&) const = default;
};

std::optional<FileState> file_state(const std::string& path) {
    std::error_code ec;
    FileState state;
    state.size = fs::file_size(path, ec);
    if (ec) return std::nullopt;
    state.mtime = fs::last_write_time(path, ec);
    if (ec) return std::nullopt;
    return state;
}

Database open_or_unreadable(const std::string& address) {
    try {
        return Database(address, OpenMode::ReadOnlyUri);
    } catch (const DatabaseError& error) {
        throw_unreadable(error);
    }
}

#ifndef _WIN32
[[noreturn]] void copy_failed(const std::string& folder, int error) {
    if (error == ENOSPC || error == EDQUOT)
        throw StoreUnreadable("cannot read the database: no room left in the temporary folder " +
                              fs::path(folder).parent_path().string() +
                              " for a private copy of it; free some space there or set TMPDIR to a "
                              "folder with more room");
    throw StoreUnreadable("cannot read the database: cannot copy it into the temporary folder " +
                          fs::path(folder).parent_path().string() + ": " +
                          std::error_code(error, std::generic_category()).message());
}

// Copies `from` to `name` in the private folder, the copy owner-only from
// its creation.
void copy_file(const std::string& from, const std::string& folder, const char* name) {
    std::string reason;
    const int in = paths::open_regular_file(from, reason);
    if (in < 0) throw StoreUnreadable("cannot read the database: " + from + ": " + reason);
    const std::string to = folder + "/" + name;
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0) {
        const int error = errno;
        ::close(in);
        copy_failed(folder, error);
    }
    std::vector<char> buffer(1 << 20);
    int failure = 0;
    bool read_failed = false;
    while (true) {
        const ssize_t got = ::read(in, buffer.data(), buffer.size());
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR) continue;
            failure = errno;
            read_failed = true;
            break;
        }
        ssize_t done = 0;
        while (done < got) {
            const ssize_t put = ::write(out, buffer.data() + done, static_cast<std::size_t>(got - done));
            if (put < 0) {
                if (errno == EINTR) continue;
                failure = errno;
                break;
            }
            done += put;
        }
        if (failure != 0) break;
    }
    ::close(in);
    if (::close(out) != 0 && failure == 0) failure = errno;
    if (read_failed)
        throw StoreUnreadable("cannot read the database: " + from + ": " +
                              std::error_code(failure, std::generic_category()).message());
    if (failure != 0) copy_failed(folder, failure);
}
#else
void copy_file(const std::string& from, const std::string& folder, const char* name) {
    std::error_code ec;
    fs::copy_file(from, fs::path(folder) / name, fs::copy_options::overwrite_existing, ec);
    if (ec) throw StoreUnreadable("cannot read the database: cannot copy it: " + ec.message());
}
#endif

// The program may write while we copy. A pair taken while neither file changed
// is consistent; after a few tries the last pair is used, and a page left torn
// by a checkpoint then shows up as a database error while reading, which
// fails the file for this run.
void copy_store_pair(const std::string& path, const std::string& folder) {
    const std::string wal = path + "-wal";
    for (int attempt = 0; attempt < 3; ++attempt) {
        const auto db_before = file_state(path);
        const auto wal_before = file_state(wal);
        copy_file(path, folder, "store.db");
        copy_file(wal, folder, "store.db-wal");
        if (db_before == file_state(path) && wal_before == file_state(wal)) return;
    }
}

std::vector<std::string> tables_of(Database& db) {
    try {
        return table_names(db);
    } catch (const DatabaseError& error) {
        throw_unreadable(error);
    }
}

// SQLite cannot tell a -wal of another database (copied in, left by a
// restore) from the store's own, and replays it: the store then reads as
// that other database, often without a table of its own, which a reader
// takes for a store of another schema and reads as empty. A program never
// drops its own tables, so a table of the main file that the -wal's view
// lacks says the -wal is not the store's, or is damaged. The main file alone
// is read in place as immutable: no lock, -shm or -wal is asked for.
void check_wal_belongs(const std::string& path, Database& through_wal) {
    Database main_file = open_or_unreadable(read_only_uri(path) + "&immutable=1");
    const std::vector<std::string> with_wal = tables_of(through_wal);
    for (const std::string& table : tables_of(main_file)) {
        if (std::find(with_wal.begin(), with_wal.end(), table) == with_wal.end())
            throw StoreUnreadable(
                "cannot read the database: its -wal file does not belong to it or is damaged "
                "(the table " +
                table + " is missing from it)");
    }
}

}  // namespace

StoreReadPath store_read_path(const std::string& path) {
    const auto wal = file_state(path + "-wal");
    // SQLite reads any -wal it finds as the store's, whatever the header says:
    // even an empty one beside a rollback-journal store would make it want
    // the -shm file.
    if (wal && (wal->size > 0 || !header_says_wal(path))) return StoreReadPath::PrivateCopy;
    return header_says_wal(path) ? StoreReadPath::InPlaceImmutable : StoreReadPath::InPlaceLocked;
}

StoreSnapshot open_store_snapshot(const std::string& path) {
    if (!all_files_regular(path))
        throw StoreUnreadable(
            "cannot read the database: it or its -wal, -shm or -journal file is not a regular file");
    switch (store_read_path(path)) {
        case StoreReadPath::InPlaceImmutable:
            return StoreSnapshot{{}, open_or_unreadable(read_only_uri(path) + "&immutable=1")};
        case StoreReadPath::InPlaceLocked:
            return StoreSnapshot{{}, open_or_unreadable(read_only_uri(path))};
        case StoreReadPath::PrivateCopy:
            break;
    }
    paths::PrivateTempFolder folder;
    try {
        folder = paths::make_private_temp_folder();
    } catch (const paths::TempFolderError& error) {
        throw StoreUnreadable(std::string("cannot read the database: ") + error.what());
    }
    copy_store_pair(path, folder.path);
    Database db = open_or_unreadable(read_only_uri(folder.path + "/store.db"));
    // A read-only connection never checkpoints; said once more so that
    // closing it never writes the -wal's pages into the copy, which would
    // need room for them a second time.
    sqlite3_db_config(db.handle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    check_wal_belongs(path, db);
    return StoreSnapshot{std::move(folder), std::move(db)};
}

}  // namespace wendlow::sqlite
