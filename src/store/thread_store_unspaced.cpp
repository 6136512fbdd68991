// Upkeep of `messages_unspaced` (unspaced_scripts.hpp): every row that holds
// a character of a script written without spaces, with its text.
//
// A row enters when it is written, whether or not messages_fts is kept in
// step, since checking a text for such characters costs far less than
// indexing it; a row that leaves in step leaves this table too, and the rows
// deleted while messages_fts was stale are dropped with its rebuild, and so
// are the entries whose id a later row took. Search
// checks every row it finds here against `messages`, so a row left behind
// for a while can cost a lookup but never gives a wrong result.

#include <sqlite3.h>

#include "store/index_tables.hpp"
#include "store/statement_cache.hpp"
#include "store/thread_store.hpp"
#include "store/unspaced_scripts.hpp"

namespace wendlow::store {

bool ThreadStore::has_unspaced_table() {
    if (!unspaced_table_) unspaced_table_ = table_exists(conn_, UNSPACED_TABLE);
    return *unspaced_table_;
}

std::int64_t ThreadStore::fill_unspaced_rows_once() {
    if (has_unspaced_table()) return -1;
    begin_write();
    conn_.exec("CREATE VIRTUAL TABLE IF NOT EXISTS messages_unspaced USING fts5(text, tokenize='trigram')");
    unspaced_table_ = true;
    sqlite::Statement rows(conn_, "SELECT id, text FROM messages");
    std::int64_t read = 0;
    while (rows.step()) {
        ++read;
        const std::string text = rows.text(1);
        if (has_unspaced_script(text)) sync_unspaced_row(rows.integer(0), text, false);
    }
    // An index with no rows yet has nothing to bring up to date.
    if (read == 0) return -1;
    sqlite::Statement count(conn_, "SELECT count(*) FROM messages_unspaced");
    return count.step() ? count.integer(0) : 0;
}

void ThreadStore::sync_unspaced_row(std::int64_t id, const std::string& text, bool may_be_there) {
    if (!has_unspaced_table()) return;
    if (may_be_there) drop_unspaced_row(id);
    if (!has_unspaced_script(text)) return;
    // A row deleted while this table was not kept in step leaves its entry
    // here, and SQLite may give its id to the next row written: that row's
    // text replaces the stale entry.
    auto& insert = cached(unspaced_insert_, conn_,
                          "INSERT OR REPLACE INTO messages_unspaced(rowid, text) VALUES(?1, ?2)");
    insert.bind(1, id).bind(2, text);
    insert.run();
    insert.reset();
}

void ThreadStore::drop_unspaced_row(std::int64_t id) {
    if (!has_unspaced_table()) return;
    auto& remove = cached(unspaced_delete_, conn_, "DELETE FROM messages_unspaced WHERE rowid = ?1");
    remove.bind(1, id);
    remove.run();
    remove.reset();
}

void ThreadStore::prune_unspaced_rows() {
    if (!has_unspaced_table()) return;
    // An entry goes when its row is gone, and also when its id now holds
    // another row's text (an id freed and taken again while this table was
    // not kept in step): otherwise text a transcript no longer holds would
    // stay in the index and count in every substring score.
    conn_.exec(
        "DELETE FROM messages_unspaced WHERE rowid IN (SELECT u.rowid FROM messages_unspaced AS u "
        "LEFT JOIN messages AS m ON m.id = u.rowid WHERE m.id IS NULL OR m.text IS NOT u.text)");
}

}  // namespace wendlow::store
