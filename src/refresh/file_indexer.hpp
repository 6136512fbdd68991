#pragma once
// The per-file step of a refresh: which files a run takes (--limit-files and
// --days), and the indexing of one file inside its savepoint, with the
// savepoint statements prepared once per run: a run over thousands of
// unchanged files issues two per file.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "models/thread_message.hpp"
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
};

// Indexes one file unless its fingerprint (taken before reading) matches the
// store's record or `force` is set: deletes its old rows, appends its records
// to `batch` and records the file. A file that cannot be examined counts as
// not read. Throws whatever the reader or the store throws.
IndexFileResult index_file(store::ThreadStore& store, const std::string& source, const std::string& path,
                           const sources::FileReader& reader, std::vector<models::ThreadMessage>& batch,
                           Force force);

// index_file inside the savepoint "refresh_file". A reading failure rolls the
// file back (its earlier rows and record return, its batch entries are
// dropped) and comes back as `error`; sqlite::DatabaseError is rolled back the
// same way and rethrown.
IndexFileResult index_file_safely(store::ThreadStore& store, const std::string& source,
                                  const std::string& path, const sources::FileReader& reader,
                                  std::vector<models::ThreadMessage>& batch, Force force);

class FileIndexer {
public:
    // Prepares the savepoint statements on the store's connection. Throws
    // sqlite::DatabaseError.
    explicit FileIndexer(store::ThreadStore& store);

    // index_file inside the savepoint "refresh_file"; see index_file_safely.
    IndexFileResult index(const std::string& source, const std::string& path,
                          const sources::FileReader& reader, std::vector<models::ThreadMessage>& batch,
                          Force force);

private:
    void roll_back();

    store::ThreadStore& store_;
    sqlite::Statement open_;
    sqlite::Statement release_;
    sqlite::Statement rollback_to_;
};

}  // namespace wendlow::refresh
