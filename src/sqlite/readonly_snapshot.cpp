#include "sqlite/readonly_snapshot.hpp"

#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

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

std::string make_private_folder() {
    std::error_code ec;
    fs::path base = fs::temp_directory_path(ec);
    if (ec) base = "/tmp";
    std::string pattern = (base / "wendlow-store-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw DatabaseError(SQLITE_CANTOPEN, "unable to make a private folder for a store copy");
    return pattern;
}

void copy_file_or_throw(const std::string& from, const std::string& to) {
    std::error_code ec;
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    if (ec) throw DatabaseError(SQLITE_CANTOPEN, "unable to copy " + from + ": " + ec.message());
}

// The program may write while we copy. A pair taken while neither file changed
// is consistent; after a few tries the last pair is used, and a page left torn
// by a checkpoint then shows up as a database error while reading, which ends
// that store's records where it happens.
void copy_store_pair(const std::string& path, const std::string& folder) {
    const std::string wal = path + "-wal";
    for (int attempt = 0; attempt < 3; ++attempt) {
        const auto db_before = file_state(path);
        const auto wal_before = file_state(wal);
        copy_file_or_throw(path, folder + "/store.db");
        copy_file_or_throw(wal, folder + "/store.db-wal");
        if (db_before == file_state(path) && wal_before == file_state(wal)) return;
    }
}

}  // namespace

PrivateCopyFolder::PrivateCopyFolder(PrivateCopyFolder&& other) noexcept : path(std::move(other.path)) {
    other.path.clear();
}

PrivateCopyFolder& PrivateCopyFolder::operator=(PrivateCopyFolder&& other) noexcept {
    if (this != &other) {
        PrivateCopyFolder gone(std::move(*this));
        path = std::move(other.path);
        other.path.clear();
    }
    return *this;
}

PrivateCopyFolder::~PrivateCopyFolder() {
    if (path.empty()) return;
    std::error_code ec;
    fs::remove_all(path, ec);
}

StoreSnapshot open_store_snapshot(const std::string& path) {
    const auto wal = file_state(path + "-wal");
    if (!wal || wal->size == 0) return StoreSnapshot{PrivateCopyFolder(), connect_sqlite_readonly(path)};
    // The same refusal as the in-place open: a companion that is a pipe or a
    // device is never opened, not even to copy it.
    connect_sqlite_readonly(path).close();
    PrivateCopyFolder folder(make_private_folder());
    copy_store_pair(path, folder.path);
    // Our own copy: a read-write open lets SQLite rebuild the WAL index from the
    // copied -wal; whatever it writes stays in the private folder.
    Database db(folder.path + "/store.db", OpenMode::ReadWriteCreate);
    return StoreSnapshot{std::move(folder), std::move(db)};
}

}  // namespace wendlow::sqlite
