// What the store keeps for tail reading: where the last reading of an
// append-only transcript stopped, beside the file's record. A saved tail
// counts only while the file's record is the one written with it (same size
// and modification time): a writer that reads the file whole again without
// saving a tail (an older version of this program) leaves a record that no
// longer matches, and the file is then read whole once more.

#include <sqlite3.h>

#include "store/statement_cache.hpp"
#include "store/thread_store.hpp"

namespace wendlow::store {

namespace {

// Created by the first saved tail, so that an index that never had one keeps
// exactly the tables it was made with.
constexpr const char* TAILS_SCHEMA_SQL = R"sql(
CREATE TABLE IF NOT EXISTS indexed_file_tails (
    source TEXT NOT NULL,
    path TEXT NOT NULL,
    device INTEGER NOT NULL,
    inode INTEGER NOT NULL,
    size INTEGER NOT NULL,
    mtime_ns INTEGER NOT NULL,
    read_offset INTEGER NOT NULL,
    read_lines INTEGER NOT NULL,
    read_records INTEGER NOT NULL,
    head_hash INTEGER NOT NULL,
    tail_hash INTEGER NOT NULL,
    reader_state TEXT NOT NULL,
    PRIMARY KEY (source, path)
) WITHOUT ROWID;
)sql";

}  // namespace

bool ThreadStore::has_file_tails() {
    sqlite::Statement query(
        conn_, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'indexed_file_tails'");
    return query.step();
}

void ThreadStore::delete_file_tail(const std::string& source, const std::string& path) {
    if (!has_file_tails()) return;
    begin_write();
    auto& tail =
        cached(delete_file_tail_, conn_, "DELETE FROM indexed_file_tails WHERE source = ?1 AND path = ?2");
    tail.bind(1, source).bind(2, path).run();
    tail.reset();
}

std::optional<FileTail> ThreadStore::file_tail(const std::string& source, const std::string& path) {
    if (!has_file_tails()) return std::nullopt;
    auto& query = cached(file_tail_, conn_,
                         "SELECT t.device, t.inode, t.size, t.mtime_ns, t.read_offset, t.read_lines, "
                         "t.read_records, t.head_hash, t.tail_hash, t.reader_state, f.message_count "
                         "FROM indexed_file_tails t JOIN indexed_files f ON f.source = t.source AND "
                         "f.path = t.path WHERE t.source = ?1 AND t.path = ?2 AND f.size = t.size AND "
                         "f.mtime_ns = t.mtime_ns");
    query.bind(1, source).bind(2, path);
    std::optional<FileTail> tail;
    if (query.step()) {
        tail = FileTail{query.integer(0), query.integer(1), query.integer(2), query.integer(3),
                        query.integer(4), query.integer(5), query.integer(6), query.integer(7),
                        query.integer(8), query.text(9),    query.integer(10)};
    }
    query.reset();
    return tail;
}

void ThreadStore::save_file_tail(const std::string& source, const std::string& path, const FileTail& tail) {
    begin_write();
    conn_.exec(TAILS_SCHEMA_SQL);
    auto& insert = cached(save_file_tail_, conn_,
                          "INSERT OR REPLACE INTO indexed_file_tails (source, path, device, inode, size, "
                          "mtime_ns, read_offset, read_lines, read_records, head_hash, tail_hash, "
                          "reader_state) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)");
    insert.bind(1, source)
        .bind(2, path)
        .bind(3, tail.device)
        .bind(4, tail.inode)
        .bind(5, tail.size)
        .bind(6, tail.mtime_ns)
        .bind(7, tail.offset)
        .bind(8, tail.lines)
        .bind(9, tail.records)
        .bind(10, tail.head_hash)
        .bind(11, tail.tail_hash)
        .bind(12, tail.reader_state)
        .run();
    insert.reset();
}

void ThreadStore::delete_rows_after_line(const std::string& source, const std::string& path,
                                         std::int64_t line) {
    begin_write();
    const bool in_step = keeps_fts_in_step();
    if (in_step) {
        sqlite::Statement rows(
            conn_,
            "SELECT id, text, title, cwd, source, role FROM messages WHERE source = ?1 AND "
            "path = ?2 AND line > ?3");
        rows.bind(1, source).bind(2, path).bind(3, line);
        unindex_rows(rows);
    }
    sqlite::Statement remove(conn_, "DELETE FROM messages WHERE source = ?1 AND path = ?2 AND line > ?3");
    remove.bind(1, source).bind(2, path).bind(3, line).run();
    count_deleted_rows(in_step);
}

}  // namespace wendlow::store
