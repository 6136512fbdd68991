#pragma once
// The per-file step of a refresh with its savepoint statements prepared once
// per run: a run over thousands of unchanged files issues two per file.

#include <string>
#include <vector>

#include "refresh/pipeline.hpp"
#include "sqlite/connection.hpp"

namespace wendlow::refresh {

class FileIndexer {
public:
    // Prepares the savepoint statements on the store's connection. Throws
    // sqlite::DatabaseError.
    explicit FileIndexer(store::ThreadStore& store);

    // index_file inside the savepoint "refresh_file"; see index_file_safely.
    IndexFileResult index(const std::string& source, const std::string& path, const sources::FileReader& reader,
                          std::vector<models::ThreadMessage>& batch, Force force);

private:
    void roll_back();

    store::ThreadStore& store_;
    sqlite::Statement open_;
    sqlite::Statement release_;
    sqlite::Statement rollback_to_;
};

}  // namespace wendlow::refresh
