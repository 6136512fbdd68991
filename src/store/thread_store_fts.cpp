// Row-by-row upkeep of the full-text index.
//
// `messages_fts` has external content: it holds only the index and reads
// column values from `messages`. Kept in step, a row leaves the index
// through FTS5's 'delete' command, which must be given exactly the values it
// was indexed with, so they are read from `messages` itself before the row
// goes; a new row enters with its id and the very values just bound into
// `messages`. FTS5 then keeps its statistics (row count, token counts) as a
// rebuild from the same rows would leave them, and bm25 scores do not move.
//
// Every write is a single-row VALUES statement. A multi-row statement on the
// full-text table opens a statement savepoint, and FTS5 flushes its pending
// changes into a new segment at every savepoint: row-by-row INSERT ... SELECT
// statements would write one tiny segment per row and set off merges of the
// large segments at once.
//
// Each row changed this way costs about what a rebuild spends on one row,
// and the changes pile up in small segments, so a transaction keeps the index
// in step only while it has changed a small share of the rows; past that
// share, or on a table that was empty, the index is left stale for one
// rebuild before the commit.

#include <sqlite3.h>

#include "store/statement_cache.hpp"
#include "store/thread_store.hpp"
#include "store/unspaced_scripts.hpp"

namespace wendlow::store {

void ThreadStore::set_full_text_upkeep(FullTextUpkeep upkeep, double share) {
    fts_upkeep_ = upkeep;
    fts_share_ = share;
    fts_budget_.reset();
    fts_changed_ = 0;
}

bool ThreadStore::keeps_fts_in_step() {
    if (fts_upkeep_ != FullTextUpkeep::InStep || fts_stale_) return false;
    if (!fts_budget_) {
        const std::int64_t rows = message_count();
        fts_budget_ = static_cast<std::int64_t>(static_cast<double>(rows) * fts_share_);
        if (rows == 0) fts_stale_ = true;
    }
    return !fts_stale_;
}

void ThreadStore::count_fts_changes(std::int64_t rows) {
    fts_changed_ += rows;
    if (fts_budget_ && fts_changed_ > *fts_budget_) fts_stale_ = true;
}

void ThreadStore::count_deleted_rows(bool in_step) {
    const std::int64_t deleted = sqlite3_changes64(conn_.handle());
    if (in_step) {
        count_fts_changes(deleted);
    } else if (deleted > 0) {
        fts_stale_ = true;
    }
}

void ThreadStore::end_of_transaction(bool committed) {
    if (committed) {
        committed_stale_ = fts_stale_;
    } else {
        fts_stale_ = committed_stale_;
    }
    fts_budget_.reset();
    fts_changed_ = 0;
    unspaced_table_.reset();
}

void ThreadStore::unindex_rows(sqlite::Statement& rows) {
    auto& unindex = cached(unindex_row_, conn_,
                           "INSERT INTO messages_fts(messages_fts, rowid, text, title, cwd, source, role) "
                           "VALUES('delete', ?1, ?2, ?3, ?4, ?5, ?6)");
    while (rows.step()) {
        unindex.bind(1, rows.integer(0));
        for (int column = 1; column <= 5; ++column) unindex.bind(column + 1, rows.text(column));
        unindex.run();
        unindex.reset();
        if (has_unspaced_script(rows.text(1))) drop_unspaced_row(rows.integer(0));
    }
    rows.reset();
}

void ThreadStore::unindex_file(const std::string& source, const std::string& path) {
    auto& rows =
        cached(file_rows_, conn_,
               "SELECT id, text, title, cwd, source, role FROM messages WHERE source = ?1 AND path = ?2");
    rows.bind(1, source).bind(2, path);
    unindex_rows(rows);
}

void ThreadStore::unindex_row(std::int64_t id) {
    auto& rows =
        cached(row_by_id_, conn_, "SELECT id, text, title, cwd, source, role FROM messages WHERE id = ?1");
    rows.bind(1, id);
    unindex_rows(rows);
}

void ThreadStore::index_row(std::int64_t id, const models::ThreadMessage& message) {
    auto& index = cached(index_row_, conn_,
                         "INSERT INTO messages_fts(rowid, text, title, cwd, source, role) "
                         "VALUES(?1, ?2, ?3, ?4, ?5, ?6)");
    index.bind(1, id)
        .bind(2, message.text)
        .bind(3, message.title)
        .bind(4, message.cwd)
        .bind(5, message.source)
        .bind(6, message.role);
    index.run();
    index.reset();
}

std::int64_t ThreadStore::fts_segment_count() {
    // One index seek per segment: the idx table's key begins with the
    // segment id.
    sqlite::Statement query(
        conn_,
        "WITH RECURSIVE segment(id) AS (SELECT min(segid) FROM messages_fts_idx UNION ALL "
        "SELECT (SELECT min(segid) FROM messages_fts_idx WHERE segid > segment.id) FROM segment "
        "WHERE segment.id IS NOT NULL) SELECT count(id) FROM segment");
    return query.step() ? query.integer(0) : 0;
}

void ThreadStore::merge_fts(int pages) {
    begin_write();
    sqlite::Statement merge(conn_, "INSERT INTO messages_fts(messages_fts, rank) VALUES('merge', ?1)");
    merge.bind(1, pages).run();
}

void ThreadStore::pause_fts_merges() {
    begin_write();
    // A level then waits for up to this many segments, far more than a
    // rebuild writes with the table's large buffer (hashsize).
    conn_.exec(
        "INSERT INTO messages_fts(messages_fts, rank) VALUES('automerge', 0);"
        "INSERT INTO messages_fts(messages_fts, rank) VALUES('crisismerge', 1000)");
}

void ThreadStore::resume_fts_merges() {
    begin_write();
    // FTS5's defaults, set so that this connection's copy of the
    // configuration has them; the rows go, as no one ever set them.
    conn_.exec(
        "INSERT INTO messages_fts(messages_fts, rank) VALUES('automerge', 4);"
        "INSERT INTO messages_fts(messages_fts, rank) VALUES('crisismerge', 16);"
        "DELETE FROM messages_fts_config WHERE k IN ('automerge', 'crisismerge')");
}

void ThreadStore::optimize_fts() {
    begin_write();
    conn_.exec("INSERT INTO messages_fts(messages_fts) VALUES('optimize')");
}

}  // namespace wendlow::store
