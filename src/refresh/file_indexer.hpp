#pragma once
// The per-file step of a refresh: which files a run takes (--limit-files and
// --days), and the indexing of one file inside its savepoint, with the
// savepoint statements prepared once per run: a run over thousands of
// unchanged files issues two per file.

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "models/thread_message.hpp"
#include "paths/file_fingerprint.hpp"
#include "refresh/known_files.hpp"
#include "refresh/reconcile.hpp"
#include "sources/registry.hpp"
#include "sqlite/connection.hpp"
#include "store/thread_store.hpp"

namespace wendlow::refresh {

enum class Force { No, Yes };

// The paths, in order, whose modification time is at or after now minus
// `days` days; all of them without `days`. A path that cannot be examined is
// dropped.
std::vector<std::string> filtered_paths(const std::vector<std::string>& paths, std::optional<double> days);

// The paths cut by --limit-files: the first `limit` (all but the last |limit|
// when negative); all without a limit.
std::vector<std::string> limited_paths(std::vector<std::string> paths, std::optional<std::int64_t> limit);

struct IndexFileResult {
    bool read = false;
    std::int64_t count = 0;
    std::optional<std::string> error;
    // Records of `batch` (the file's and those before it) that the file's
    // own flushes inserted and that stayed: they have left the batch.
    std::int64_t inserted = 0;
    // Records of a file read on from where it stopped that were already
    // stored, left as they were: they count in `count` and as added, as if
    // the file had been read whole.
    std::int64_t kept = 0;
    // Parts of a file read otherwise whole that could not be read
    // (models::note_record_error), each one error line of the file.
    std::vector<std::string> record_errors = {};
};

// Called after each record a file appends to the batch.
using BatchGrown = std::function<void(std::vector<models::ThreadMessage>& batch)>;

// Indexes one file unless its fingerprint (taken before reading) matches the
// store's record or `force` is set: brings its stored rows to what its
// records give (reconcile.hpp), appending the records new to it to `batch`
// (calling `grown` after each), and records the file. A file that
// cannot be examined counts as not read. Throws whatever the reader, `grown`
// or the store throws.
//
// With `read_from` (a source whose files only grow at the end), the file is
// read through it and where the reading stopped is saved with the record;
// next time a file that only grew (tail_check.hpp) keeps its stored rows and
// is read on from there, unless `force` is set. With StoredRows::None the
// store is not asked for the file's record, tail or rows: it holds none.
IndexFileResult index_file(store::ThreadStore& store, const std::string& source, const std::string& path,
                           const sources::FileReader& reader, std::vector<models::ThreadMessage>& batch,
                           Force force, const BatchGrown& grown = {},
                           const sources::ResumableReader& read_from = {},
                           StoredRows stored = StoredRows::Maybe);

// index_file inside the savepoint "refresh_file". A reading failure rolls the
// file back (its earlier rows and record return, its batch entries are
// dropped) and comes back as `error`; sqlite::DatabaseError is rolled back the
// same way and rethrown.
IndexFileResult index_file_safely(store::ThreadStore& store, const std::string& source,
                                  const std::string& path, const sources::FileReader& reader,
                                  std::vector<models::ThreadMessage>& batch, Force force);

// How a FileIndexer tells an unchanged file: from the file records read once
// at its first file (the run's way), or by asking the store about each file
// inside its savepoint (the plain way, which tests compare it with).
enum class FileChecks { RecordsReadOnce, LookupPerFile };

class FileIndexer {
public:
    // Prepares the savepoint statements on the store's connection. Throws
    // sqlite::DatabaseError. A file whose records fill the batch to
    // `flush_at` not yet inserted records has them inserted inside its
    // savepoint, so that a file of any size holds at most that many records
    // in memory; see index.
    explicit FileIndexer(store::ThreadStore& store,
                         std::size_t flush_at = std::numeric_limits<std::size_t>::max(),
                         FileChecks checks = FileChecks::RecordsReadOnce);

    // index_file inside the savepoint "refresh_file"; see index_file_safely.
    // Flushes inside the file insert the batch in order, the records before
    // the file's first included, and take the file's records out of it; the
    // earlier records stay in the batch until the file ends. A file that
    // succeeds then leaves in the batch only its records not yet inserted
    // and reports the inserted ones as `inserted`; a file that fails is
    // rolled back with everything its flushes inserted, and the batch is
    // left as it was before it, so the store ends with the rows it would
    // hold had the batch been inserted only between files (their ids may
    // differ: see reconcile.hpp).
    IndexFileResult index(const std::string& source, const std::string& path,
                          const sources::FileReader& reader, std::vector<models::ThreadMessage>& batch,
                          Force force, const sources::ResumableReader& read_from = {});

    // The index held nothing when the run began (no row, file record or
    // tail): a file not yet examined in the run is then read without asking
    // the store what it holds of it. That holds while every record inserted
    // so far was of the file it came from (a record of another path would
    // leave rows under that path) and no file was examined twice (its rows
    // could be rewritten from records of another path).
    void start_on_empty_index() { empty_at_start_ = true; }

private:
    void roll_back();
    StoredRows stored_rows(const std::string& source, const std::string& path);

    store::ThreadStore& store_;
    std::size_t flush_at_;
    FileChecks checks_;
    bool empty_at_start_ = false;
    bool rows_only_under_their_files_ = true;
    // Hashes of source and path: two that collide only make the run ask the
    // store again, as it asks for any file examined twice.
    std::unordered_set<std::uint64_t> examined_;
    KnownFiles known_;
    paths::FolderFingerprints folders_;
    sqlite::Statement open_;
    sqlite::Statement release_;
    sqlite::Statement rollback_to_;
};

}  // namespace wendlow::refresh
