#pragma once
// Read-only questions about an index database opened by someone other than
// its writer (the doctor opens it read-only, and it may be from an older
// version): how many messages and sessions each source has, and the record of
// indexed files. Both throw sqlite::DatabaseError.

#include <cstdint>
#include <string>
#include <vector>

#include "sqlite/connection.hpp"

namespace wendlow::store {

struct SourceCountRow {
    std::string source;
    std::int64_t messages = 0;
    std::int64_t threads = 0;
};

// One row of the index's record of indexed files; absent numbers read as 0.
struct IndexedFile {
    std::string source;
    std::string path;
    std::int64_t mtime_ns = 0;
    std::int64_t size = 0;
};

// Messages and distinct sessions per source, in source order (also what
// ThreadStore::stats answers).
std::vector<SourceCountRow> indexed_source_counts(sqlite::Database& db);

// Every row of indexed_files, in table order.
std::vector<IndexedFile> indexed_file_records(sqlite::Database& db);

// The paths indexed under one source, in path order: a seek of the table's
// key, however many files the other sources have.
std::vector<std::string> indexed_paths_of_source(sqlite::Database& db, const std::string& source);

}  // namespace wendlow::store
