#pragma once
// Reading another program's SQLite store that is in WAL mode while its newest
// turns may still sit in the -wal file. An immutable open ignores the -wal, and
// a plain read-only open of a live WAL database creates or writes the -shm file
// beside the store. Instead, when a non-empty -wal exists, the database and its
// -wal are copied into a private temporary folder and the copy is opened: the
// copy replays the -wal, and nothing is ever created or written next to the
// store. Without a -wal (or with an empty one) the store is opened read-only
// in place, as connect_sqlite_readonly does.

#include <optional>
#include <string>

#include "sqlite/connection.hpp"

namespace wendlow::sqlite {

// A private folder removed with everything in it when the holder goes.
struct PrivateCopyFolder {
    std::string path;  // empty when nothing was copied
    PrivateCopyFolder() = default;
    explicit PrivateCopyFolder(std::string dir) : path(std::move(dir)) {}
    PrivateCopyFolder(PrivateCopyFolder&& other) noexcept;
    PrivateCopyFolder& operator=(PrivateCopyFolder&& other) noexcept;
    PrivateCopyFolder(const PrivateCopyFolder&) = delete;
    PrivateCopyFolder& operator=(const PrivateCopyFolder&) = delete;
    ~PrivateCopyFolder();
};

// The open database and, when one was needed, the folder of its copy. The
// connection is declared last so that it closes before the folder goes.
struct StoreSnapshot {
    PrivateCopyFolder copy;
    Database db;
};

// Opens the store at `path` as described above. Throws DatabaseError when the
// store, or a copy of it, cannot be opened (including when a companion file is
// no regular file, or the copy cannot be made).
StoreSnapshot open_store_snapshot(const std::string& path);

}  // namespace wendlow::sqlite
