/*
 * Each function runs one select, steps it to the end and copies columns by position into a vector,
 * so no matching rows gives an empty vector.
 */
#include "store/index_queries.hpp"

namespace wendlow::store {

std::vector<SourceCountRow> indexed_source_counts(sqlite::Database& db) {
    // A null thread_id counts as a message but not as a thread: rows with a, a and null give 3 and
    // 1.
    sqlite::Statement stmt(db,
                           "select source, count(*) as messages, count(distinct thread_id) as threads "
                           "from messages group by source order by source");
    std::vector<SourceCountRow> counts;
    while (stmt.step()) counts.push_back({stmt.text(0), stmt.integer(1), stmt.integer(2)});
    return counts;
}

std::vector<IndexedFile> indexed_file_records(sqlite::Database& db) {
    // The first four columns must stay in the field order of IndexedFile.
    sqlite::Statement stmt(
        db, "select source, path, mtime_ns, size, message_count, indexed_at from indexed_files");
    std::vector<IndexedFile> rows;
    // integer() reads NULL as 0, which is how an absent number counts.
    while (stmt.step()) rows.push_back({stmt.text(0), stmt.text(1), stmt.integer(2), stmt.integer(3)});
    return rows;
}

std::vector<std::string> indexed_paths_of_source(sqlite::Database& db, const std::string& source) {
    sqlite::Statement stmt(db, "select path from indexed_files where source = ?1 order by path");
    // Bound as a value, a source containing a quote cannot alter the SQL.
    stmt.bind(1, source);
    std::vector<std::string> paths;
    while (stmt.step()) paths.push_back(stmt.text(0));
    return paths;
}

}  // namespace wendlow::store
