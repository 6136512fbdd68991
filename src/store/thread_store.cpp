// The store's lifecycle, its transactions and every write.
//
// The connection runs in deferred-transaction mode, emulated on top of
// SQLite's autocommit: every write first opens a transaction when none is
// open, reads never open one, and only commit() or rollback() ends it. The
// committing operations therefore also make durable whatever the caller left
// uncommitted, and the refresh pipeline can wrap a whole run in one
// transaction with a savepoint around each file.

#include "store/thread_store.hpp"

#include <sqlite3.h>

#include <filesystem>
#include <string_view>
#include <system_error>

#include "store/message_columns.hpp"
#include "store/message_words.hpp"
#include "store/statement_cache.hpp"
#include "store/term_index.hpp"
#include "store/thread_store_schema.hpp"

namespace wendlow::store {

namespace {

std::int64_t pragma_integer(sqlite::Database& db, const char* pragma) {
    sqlite::Statement query(db, pragma);
    return query.step() ? query.integer(0) : 0;
}

// True when the write-ahead log beside the index holds no frame (or is not
// there yet).
bool log_is_empty(const std::string& db_path) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(db_path + "-wal", error);
    return error ? error == std::errc::no_such_file_or_directory : size == 0;
}

bool in_wal_mode(sqlite::Database& db) {
    sqlite::Statement query(db, "PRAGMA journal_mode");
    return query.step() && query.text_view(0) == "wal";
}

// The id column is left out, so SQLite assigns it, and a row that replaces another can get a
// different id.
constexpr const char* INSERT_MESSAGE_SQL =
    "INSERT OR REPLACE INTO messages (doc_key, source, thread_id, message_id, path, line, timestamp, role, "
    "cwd, title, text, metadata_json) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)";

}  // namespace

ThreadStore::ThreadStore(const std::string& path) : db_path(path), conn_(open_index_database(path)) {}

ThreadStore::~ThreadStore() { close(); }

// SQLite answers 1 for read-only, 0 for writable and -1 for an unknown database name, so a plain
// truth test would be wrong.
bool ThreadStore::read_only() const { return sqlite3_db_readonly(conn_.handle(), "main") == 1; }

// Statements go first because SQLite does not fully close a connection that still has unfinalized
// ones. A new cached statement member needs its reset here too.
void ThreadStore::close() {
    insert_message_.reset();
    file_is_current_.reset();
    delete_file_messages_.reset();
    delete_file_record_.reset();
    mark_file_indexed_.reset();
    find_doc_key_.reset();
    file_rows_.reset();
    row_by_id_.reset();
    unindex_row_.reset();
    index_row_.reset();
    file_tail_.reset();
    save_file_tail_.reset();
    delete_file_tail_.reset();
    file_row_keys_.reset();
    full_row_.reset();
    move_row_.reset();
    rewrite_row_.reset();
    delete_row_.reset();
    // Closing rolls back an open transaction: uncommitted work is discarded.
    conn_.close();
}

void ThreadStore::begin_write() {
    // SQLite refuses a BEGIN inside a transaction, so a write joins the one that is open.
    if (!conn_.in_transaction()) conn_.exec("BEGIN");
}

void ThreadStore::begin(TransactionLock lock) {
    // With a transaction already open, the requested lock is ignored: Immediate does not upgrade a
    // deferred one.
    if (conn_.in_transaction()) return;
    conn_.exec(lock == TransactionLock::Immediate ? "BEGIN IMMEDIATE" : "BEGIN");
}

void ThreadStore::commit() {
    if (conn_.in_transaction()) conn_.exec("COMMIT");
    // Runs even when no transaction was open. If COMMIT throws, it is not reached, and the
    // full-text bookkeeping stays as it was.
    end_of_transaction(true);
}

void ThreadStore::rollback() {
    if (conn_.in_transaction()) conn_.exec("ROLLBACK");
    end_of_transaction(false);
}

bool ThreadStore::leave_wal_for_first_fill() {
    // SQLite cannot switch into or out of WAL inside a transaction, so that is ruled out first.
    if (conn_.in_transaction() || has_messages()) return false;
    return conn_.try_journal_mode("delete");
}

void ThreadStore::return_to_wal() noexcept {
    try {
        if (!conn_.in_transaction()) conn_.try_journal_mode("wal");
    } catch (...) {
        // Left in the rollback journal: the next opening sets WAL again.
    }
}

void ThreadStore::reset() {
    clear_index();
    rebuild_fts();
    commit();
}

void ThreadStore::clear_index() {
    begin_write();
    conn_.exec("DELETE FROM messages; DELETE FROM indexed_files;");
    if (has_file_tails()) conn_.exec("DELETE FROM indexed_file_tails");
    fts_stale_ = true;
}

void ThreadStore::delete_sources(const std::vector<std::string>& sources) {
    if (sources.empty()) return;
    begin_write();
    sqlite::Statement messages(conn_, "DELETE FROM messages WHERE source = ?1");
    sqlite::Statement files(conn_, "DELETE FROM indexed_files WHERE source = ?1");
    std::optional<sqlite::Statement> tails;
    // Prepared only when the table exists, since preparing against a missing table is an error.
    if (has_file_tails()) tails.emplace(conn_, "DELETE FROM indexed_file_tails WHERE source = ?1");
    for (const auto& source : sources) {
        messages.bind(1, source).run();
        messages.reset();
        // Set as soon as rows are gone, so that a failure before the rebuild still leaves the
        // index marked as behind.
        fts_stale_ = true;
        files.bind(1, source).run();
        files.reset();
        if (tails) {
            tails->bind(1, source).run();
            tails->reset();
        }
    }
    rebuild_fts();
    commit();
}

// Neither rebuilds nor commits: the caller's transaction decides whether the deletion lasts.
void ThreadStore::delete_file(const std::string& source, const std::string& path) {
    begin_write();
    // The old values leave the full-text index before the rows leave
    // `messages`: FTS5 needs them to find the entries to remove.
    const bool in_step = keeps_fts_in_step();
    if (in_step) unindex_file(source, path);
    auto& messages =
        cached(delete_file_messages_, conn_, "DELETE FROM messages WHERE source = ?1 AND path = ?2");
    messages.bind(1, source).bind(2, path).run();
    messages.reset();
    // Uses the answer taken before the delete, and comes before the DELETE on indexed_files, so
    // that it is the message rows that get counted.
    count_deleted_rows(in_step);
    auto& record =
        cached(delete_file_record_, conn_, "DELETE FROM indexed_files WHERE source = ?1 AND path = ?2");
    record.bind(1, source).bind(2, path).run();
    record.reset();
    delete_file_tail(source, path);
}

bool ThreadStore::file_is_current(const std::string& source, const std::string& path, std::int64_t mtime_ns,
                                  std::int64_t size) {
    // Both time and size must match. After mark_every_file_for_reading a record holds size -1, so
    // a file of 1200 bytes finds no match and is read again; mark_file_indexed then stores the
    // real size.
    auto& query = cached(file_is_current_, conn_,
                         "SELECT 1 FROM indexed_files WHERE source = ?1 AND path = ?2 AND mtime_ns = ?3 AND "
                         "size = ?4");
    query.bind(1, source).bind(2, path).bind(3, mtime_ns).bind(4, size);
    const bool found = query.step();
    // Reset at once: a statement left mid-result holds a read snapshot open.
    query.reset();
    return found;
}

void ThreadStore::visit_file_record_fingerprints(
    const std::function<void(const FileRecordFingerprint&)>& visit) {
    // The table in its own order: in key order it is read through its key's
    // index with a seek into the table for every record.
    sqlite::Statement query(conn_, "SELECT source, path, mtime_ns, size FROM indexed_files");
    while (query.step()) {
        FileRecordFingerprint record;
        // The types before the texts: reading a value as text converts it.
        record.exact = query.column_type(0) == SQLITE_TEXT && query.column_type(1) == SQLITE_TEXT &&
                       query.column_type(2) == SQLITE_INTEGER && query.column_type(3) == SQLITE_INTEGER;
        record.mtime_ns = query.integer(2);
        record.size = query.integer(3);
        record.source = query.text_view(0);
        record.path = query.text_view(1);
        visit(record);
    }
}

void ThreadStore::mark_file_indexed(const std::string& source, const std::string& path, std::int64_t mtime_ns,
                                    std::int64_t size, std::int64_t message_count) {
    begin_write();
    auto& insert =
        cached(mark_file_indexed_, conn_,
               "INSERT OR REPLACE INTO indexed_files (source, path, mtime_ns, size, message_count, "
               "indexed_at) VALUES (?1, ?2, ?3, ?4, ?5, current_timestamp)");
    insert.bind(1, source).bind(2, path).bind(3, mtime_ns).bind(4, size).bind(5, message_count).run();
    insert.reset();
}

void ThreadStore::mark_sources_checked(const std::vector<std::string>& sources, const std::string& stamp) {
    if (!conn_.in_transaction() && !sources.empty() && in_wal_mode(conn_)) {
        commit_stamps_alone(sources, stamp);
        return;
    }
    write_stamps(sources, stamp);
    commit();
}

void ThreadStore::write_stamps(const std::vector<std::string>& sources, const std::string& stamp) {
    if (sources.empty()) return;
    begin_write();
    sqlite::Statement insert(
        conn_, "INSERT OR REPLACE INTO source_refresh_state (source, last_checked_at) VALUES (?1, ?2)");
    for (const auto& source : sources) {
        insert.bind(1, source).bind(2, stamp).run();
        insert.reset();
    }
}

void ThreadStore::commit_stamps_alone(const std::vector<std::string>& sources, const std::string& stamp) {
    // A transaction that writes the freshness stamps and nothing else (after
    // a refresh that found nothing changed) is committed without a sync of
    // its own: a power cut can then lose only these stamps, which the next
    // refresh writes again, and never anything of the index. Nothing but a
    // checkpoint writes the index file itself, and a checkpoint (on closing,
    // at the latest) syncs the log before it copies a page and the index
    // after, whatever the level was when the stamps were committed.
    //
    // Into an empty log no sync at all is needed before that checkpoint:
    // a log cut short by a power cut is read up to its last whole commit, and
    // there are no older frames in it that could be read as valid again. A
    // log that holds frames (another process wrote; the log is then reused
    // from its start) gets its header synced first, as synchronous=NORMAL
    // does. Which one it is is told with the write lock held, so no other
    // writer can add to the log in between. The level can only change
    // outside a transaction.
    const std::int64_t level = pragma_integer(conn_, "PRAGMA synchronous");
    const std::string restore = "PRAGMA synchronous=" + std::to_string(level);
    // False, with nothing written, when the log was to be empty and is not.
    auto write_and_commit = [&](bool empty_log) {
        conn_.exec(empty_log ? "PRAGMA synchronous=OFF" : "PRAGMA synchronous=NORMAL");
        try {
            begin(TransactionLock::Immediate);
            if (empty_log && !log_is_empty(db_path)) {
                rollback();
                return false;
            }
            write_stamps(sources, stamp);
            commit();
        } catch (...) {
            try {
                rollback();
                conn_.exec(restore);
            } catch (const sqlite::DatabaseError&) {
            }
            throw;
        }
        return true;
    };
    if (!write_and_commit(true)) write_and_commit(false);
    conn_.exec(restore);
}

std::int64_t ThreadStore::add_messages(const std::vector<models::ThreadMessage>& messages, Rebuild rebuild,
                                       Commit commit_flag) {
    if (messages.empty()) return 0;
    begin_write();
    auto& insert = cached(insert_message_, conn_, INSERT_MESSAGE_SQL);
    for (const auto& message : messages) {
        const std::string doc_key = message.doc_key();
        const bool in_step = keeps_fts_in_step();
        if (in_step) {
            // A row about to be replaced leaves the full-text index first.
            auto& find = cached(find_doc_key_, conn_, "SELECT id FROM messages WHERE doc_key = ?1");
            find.bind(1, doc_key);
            const std::optional<std::int64_t> replaced =
                find.step() ? std::optional<std::int64_t>(find.integer(0)) : std::nullopt;
            find.reset();
            if (replaced) {
                unindex_row(*replaced);
                count_fts_changes(1);
            }
        }
        bind_message_columns(insert, 1, message, doc_key, json::to_ascii_sorted_json(message.metadata));
        insert.run();
        insert.reset();
        sync_unspaced_row(sqlite3_last_insert_rowid(conn_.handle()), message.text, false);
        if (in_step && !fts_stale_) {
            index_row(sqlite3_last_insert_rowid(conn_.handle()), message);
            count_fts_changes(1);
        } else {
            fts_stale_ = true;
        }
    }
    if (rebuild == Rebuild::Yes) rebuild_fts();
    if (commit_flag == Commit::Yes) commit();
    return static_cast<std::int64_t>(messages.size());
}

void ThreadStore::rebuild_fts() {
    begin_write();
    conn_.exec("INSERT INTO messages_fts(messages_fts) VALUES('rebuild')");
    prune_unspaced_rows();
    fts_stale_ = false;
    update_message_words(conn_);
    update_term_index(conn_);
}

}  // namespace wendlow::store
