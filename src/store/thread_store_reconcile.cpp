// Row-by-row writing of a file read whole again: its records are matched
// with its stored rows, and only the rows that differ are written.
//
// A row that only changed its place in the file (a database store numbers
// its rows by position, so one new message moves the key and line of every
// row after it) keeps its id, its text and every index entry: the full-text,
// word and term indexes hold none of doc_key and line, so move_row touches
// `messages` alone. A row whose content changed is rewritten in place, the
// full-text index kept as add_messages keeps it for a replaced row; the
// triggers on `messages` queue it for the word and term indexes.

#include <sqlite3.h>

#include "store/message_columns.hpp"
#include "store/statement_cache.hpp"
#include "store/thread_store.hpp"

namespace wendlow::store {

void ThreadStore::for_each_file_row(const std::string& source, const std::string& path,
                                    const std::function<void(const StoredRowKey&)>& visit) {
    auto& rows = cached(file_row_keys_, conn_,
                        "SELECT id, doc_key, thread_id, message_id FROM messages WHERE source = ?1 AND "
                        "path = ?2");
    rows.bind(1, source).bind(2, path);
    StoredRowKey row;
    try {
        while (rows.step()) {
            row.id = rows.integer(0);
            row.doc_key = rows.text_view(1);
            row.thread_id = rows.text_view(2);
            row.message_id = rows.text_view(3);
            visit(row);
        }
    } catch (...) {
        rows.reset();
        throw;
    }
    rows.reset();
}

RowDifference ThreadStore::compare_row(std::int64_t id, const models::ThreadMessage& message,
                                       const std::string& doc_key, const std::string& metadata_json) {
    auto& row =
        cached(full_row_, conn_,
               "SELECT doc_key, line, source, thread_id, message_id, path, timestamp, role, cwd, title, "
               "text, metadata_json FROM messages WHERE id = ?1");
    row.bind(1, id);
    RowDifference difference = RowDifference::Missing;
    if (row.step()) {
        const bool same_content =
            row.text_view(2) == message.source && row.text_view(3) == message.thread_id &&
            row.text_view(4) == message.message_id && row.text_view(5) == message.path &&
            row.text_view(6) == message.timestamp && row.text_view(7) == message.role &&
            row.text_view(8) == message.cwd && row.text_view(9) == message.title &&
            row.text_view(10) == message.text && row.text_view(11) == metadata_json;
        // A stored line is always an integer; anything else is a row
        // written by another hand, and differs.
        const bool same_place = row.text_view(0) == doc_key && row.column_type(1) == SQLITE_INTEGER &&
                                row.integer(1) == message.line;
        difference = !same_content ? RowDifference::Changed
                     : same_place  ? RowDifference::Same
                                   : RowDifference::Moved;
    }
    row.reset();
    return difference;
}

std::optional<std::int64_t> ThreadStore::doc_key_owner(const std::string& doc_key) {
    auto& find = cached(find_doc_key_, conn_, "SELECT id FROM messages WHERE doc_key = ?1");
    find.bind(1, doc_key);
    const std::optional<std::int64_t> owner =
        find.step() ? std::optional<std::int64_t>(find.integer(0)) : std::nullopt;
    find.reset();
    return owner;
}

void ThreadStore::move_row(std::int64_t id, const std::string& doc_key, std::int64_t line) {
    begin_write();
    auto& move = cached(move_row_, conn_, "UPDATE messages SET doc_key = ?2, line = ?3 WHERE id = ?1");
    move.bind(1, id).bind(2, doc_key).bind(3, line).run();
    move.reset();
}

void ThreadStore::rewrite_row(std::int64_t id, const models::ThreadMessage& message,
                              const std::string& doc_key, const std::string& metadata_json) {
    begin_write();
    const bool in_step = keeps_fts_in_step();
    if (in_step) {
        unindex_row(id);
        count_fts_changes(1);
    }
    auto& rewrite = cached(rewrite_row_, conn_,
                           "UPDATE messages SET doc_key = ?2, source = ?3, thread_id = ?4, message_id = ?5, "
                           "path = ?6, line = ?7, timestamp = ?8, role = ?9, cwd = ?10, title = ?11, "
                           "text = ?12, metadata_json = ?13 WHERE id = ?1");
    rewrite.bind(1, id);
    bind_message_columns(rewrite, 2, message, doc_key, metadata_json);
    rewrite.run();
    rewrite.reset();
    sync_unspaced_row(id, message.text, true);
    if (in_step && !fts_stale_) {
        index_row(id, message);
        count_fts_changes(1);
    } else {
        fts_stale_ = true;
    }
}

void ThreadStore::delete_rows(const std::vector<std::int64_t>& ids) {
    if (ids.empty()) return;
    begin_write();
    auto& remove = cached(delete_row_, conn_, "DELETE FROM messages WHERE id = ?1");
    for (const std::int64_t id : ids) {
        // The old values leave the full-text index before the row goes.
        const bool in_step = keeps_fts_in_step();
        if (in_step) unindex_row(id);
        remove.bind(1, id).run();
        remove.reset();
        count_deleted_rows(in_step);
    }
}

}  // namespace wendlow::store
