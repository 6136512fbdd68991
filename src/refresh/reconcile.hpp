#pragma once
// A file read whole again, written row by row: its records are matched with
// the rows stored for it, and only what differs is written.

#include <cstdint>
#include <functional>
#include <string>

#include "models/message_sink.hpp"
#include "store/thread_store.hpp"

namespace wendlow::refresh {

struct ReconcileCounts {
    std::int64_t records = 0;  // every record the file gave
    std::int64_t kept = 0;     // of them, those left in a stored row
};

// Hands every record of the file, in order, to the sink.
// Whether the store may hold anything of a file: rows, its record, its tail.
enum class StoredRows { Maybe, None };

using WholeRead = std::function<void(const models::MessageSink& sink)>;

// Reads the file of `source` at `path` through `read` and brings its stored
// rows to what the records give, as deleting them and inserting every record
// would, except that row ids may stay:
// - a record matched with a stored row (same key, or the only row of its
//   session and message id) keeps that row; a row that differs only in its
//   key and line is moved, one that differs otherwise is rewritten in place;
// - a record matched with no row goes to `append` to be inserted;
// - rows matched with no record are deleted once the file is read, except
//   those of a session the reader noted it could not read
//   (models::note_session_error), which stay as they were.
// Within a session, the kept rows' ids rise in the file's order and every
// inserted record follows them, so that id order within a session is still
// the file's order: a record after an insertion of its session, or whose
// row lies before one already kept, is inserted afresh. Throws whatever
// `read`, `append` or the store throws.
// With StoredRows::None the caller knows the store holds no row of the file
// (nor its record or tail), and the store is not asked.
ReconcileCounts reconcile_file(store::ThreadStore& store, const std::string& source, const std::string& path,
                               const WholeRead& read, const models::MessageSink& append,
                               StoredRows stored = StoredRows::Maybe);

}  // namespace wendlow::refresh
