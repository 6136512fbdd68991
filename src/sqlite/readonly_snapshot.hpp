#pragma once
// The one way another program's SQLite store is opened: read-only, and
// without ever creating, writing or locking-by-writing anything beside it.
//
// - A store with a non-empty -wal file (its newest turns may sit only there)
//   is read through a copy of the database and its -wal, made in a private
//   temporary folder (paths/private_temp_folder.hpp) and opened read-only
//   there: SQLite rebuilds the WAL index beside the copy, and a read-only
//   connection never checkpoints, so the copy needs no more room than the
//   store. A plain read-only open in place would create or write the -shm
//   file beside the store (and fail to read where that folder is read-only);
//   an immutable one would miss the -wal's turns.
// - A store in WAL mode without a -wal (or with an empty one) holds every
//   committed page in its main file, and is opened in place as immutable:
//   no -wal, -shm or lock is asked for.
// - A store with a rollback journal is opened in place read-only: its file
//   locks keep the reading consistent with the program's writes, and none of
//   them writes a file. A hot journal left by a crash cannot be rolled back
//   read-only, and a lock held past the busy wait fails the same way.
//
// Any failure to open or read such a store is a StoreUnreadable
// (readonly.hpp) for the refresh to record against the file.

#include <string>

#include "paths/private_temp_folder.hpp"
#include "sqlite/connection.hpp"

namespace wendlow::sqlite {

// The open database and, when one was needed, the folder of its copy. The
// connection is declared last so that it closes before the folder goes.
struct StoreSnapshot {
    paths::PrivateTempFolder copy;
    Database db;
};

enum class StoreReadPath { InPlaceImmutable, InPlaceLocked, PrivateCopy };

// How open_store_snapshot reads the store at `path`, from its header and the
// -wal beside it (see above).
StoreReadPath store_read_path(const std::string& path);

// Opens the store at `path` as described above. Throws StoreUnreadable,
// without opening anything when the file or one of its -wal, -shm, -journal
// companions is no regular file.
StoreSnapshot open_store_snapshot(const std::string& path);

}  // namespace wendlow::sqlite
