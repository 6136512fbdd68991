#pragma once
// The index database: the one object through which the program writes it.
// Opening creates the private folder, the file and the schema when missing.
// The connection works in deferred-transaction mode: the first write opens a
// transaction, and only an explicit commit or rollback ends it.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "models/session_result.hpp"
#include "models/thread_message.hpp"
#include "sqlite/connection.hpp"
#include "store/index_queries.hpp"

namespace wendlow::store {

// One stored message, the thirteen columns of `messages` in table order.
struct MessageRow {
    std::int64_t id = 0;
    std::string doc_key;
    std::string source;
    std::string thread_id;
    std::string message_id;
    std::string path;
    std::int64_t line = 0;
    std::string timestamp;
    std::string role;
    std::string cwd;
    std::string title;
    std::string text;
    std::string metadata_json;
};

struct SessionSummaryRow {
    std::string source;
    std::string thread_id;
    std::string last_timestamp;
    std::string cwd;
    std::string title;
    std::int64_t messages = 0;
};

// A session named by its source and id.
struct SessionKey {
    std::string source;
    std::string session_id;
    bool operator==(const SessionKey&) const = default;
};

// The whole of a session that its header tells: the first non-empty cwd and
// title, the first and last times in conversation order, the count, and the
// distinct transcript files in the order first met.
struct SessionOutline {
    std::int64_t messages = 0;
    std::string first_timestamp;
    std::string last_timestamp;
    std::string cwd;
    std::string title;
    std::vector<std::string> paths;
    std::string last_path;  // the latest row's: the file a session is reopened from
};

struct SourceFreshness {
    bool known = false;
    std::optional<std::string> oldest_checked_at;
    // Requested names in first-request order, each with its stamp or nullopt.
    std::vector<std::pair<std::string, std::optional<std::string>>> per_source;
};

// One row of the older message-level search: the stored message with FTS5's
// snippet of its text and its bm25 rank.
struct MessageHit {
    MessageRow row;
    std::string snippet;
    double rank = 0.0;
};

// Where the last reading of an append-only file stopped, and the file as it
// was then: enough to tell next time whether the file only grew, and to read
// on from there.
struct FileTail {
    std::int64_t device = 0;
    std::int64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t mtime_ns = 0;
    std::int64_t offset = 0;   // end of the last settled line read
    std::int64_t lines = 0;    // physical lines up to there
    std::int64_t records = 0;  // records those lines gave
    std::int64_t head_hash = 0;
    std::int64_t tail_hash = 0;
    std::string reader_state;
    // The file's stored message count (indexed_files), read back only.
    std::int64_t message_count = 0;
};

// A stored row of one file, as a file read whole again is matched against
// its rows.
struct StoredRowKey {
    std::int64_t id = 0;
    std::string doc_key;
    std::string thread_id;
    std::string message_id;
};

// One file record as a refresh compares it with the file. `exact` is false
// when a stored value is not of the type the table declares (an index
// written by hand, say): only the store's own comparison, file_is_current,
// can judge such a record.
struct FileRecordFingerprint {
    std::string_view source;  // valid while the visit that gives it lasts
    std::string_view path;
    std::int64_t mtime_ns = 0;
    std::int64_t size = 0;
    bool exact = true;
};

// How a stored row differs from a record read again: not at all, only in
// its place in the file (doc_key and line), in anything else, or the row is
// gone.
enum class RowDifference { Same, Moved, Changed, Missing };

enum class Rebuild { No, Yes };
enum class TransactionLock { Deferred, Immediate };
enum class Commit { No, Yes };
// How the store's writes to `messages` treat the full-text index: leave it
// stale for a later rebuild_fts, or keep it in step row by row.
enum class FullTextUpkeep { Rebuild, InStep };

class ThreadStore {
public:
    // Makes the storage private, opens (creating) the database, runs the schema.
    // Throws std::filesystem::filesystem_error or DatabaseError; a path that is
    // a directory or not a database fails with a message naming it, and nothing
    // is created or changed there.
    explicit ThreadStore(const std::string& db_path);
    ~ThreadStore();
    ThreadStore(const ThreadStore&) = delete;
    ThreadStore& operator=(const ThreadStore&) = delete;

    std::string db_path;
    sqlite::Database& conn() { return conn_; }
    // True when the index could only be opened for reading (it exists, but
    // this user may not write it or its folder): it answers reads, and any
    // write fails with a DatabaseError.
    bool read_only() const;

    void close();
    // Empties the index (every message, file record and tail) and commits.
    void reset();
    // The same inside the open transaction (begun when none is), committing
    // nothing: the full-text index is left stale for the run's end to rebuild.
    void clear_index();
    void delete_sources(const std::vector<std::string>& sources);
    void delete_file(const std::string& source, const std::string& path);
    bool file_is_current(const std::string& source, const std::string& path, std::int64_t mtime_ns,
                         std::int64_t size);
    void mark_file_indexed(const std::string& source, const std::string& path, std::int64_t mtime_ns,
                           std::int64_t size, std::int64_t message_count);
    // Every file record, handed to `visit` in one pass over the table, in no
    // set order: what a refresh compares each listed file with, instead of
    // one lookup per file.
    void visit_file_record_fingerprints(const std::function<void(const FileRecordFingerprint&)>& visit);
    // Writes each source's freshness stamp and commits. A transaction of the
    // stamps alone (none was open) is committed without a sync of its own;
    // see commit_stamps_alone.
    void mark_sources_checked(const std::vector<std::string>& sources, const std::string& stamp);

    // Tail reading (thread_store_tails.cpp). file_tail is the file's saved
    // tail when the file's record still describes the same reading (same
    // size and modification time); save_file_tail writes it beside the
    // record; delete_file drops it. delete_rows_after_line deletes the file's
    // rows of lines after `line` (those an unfinished last line gave), the
    // full-text index kept as delete_file keeps it.
    std::optional<FileTail> file_tail(const std::string& source, const std::string& path);
    void save_file_tail(const std::string& source, const std::string& path, const FileTail& tail);
    void delete_rows_after_line(const std::string& source, const std::string& path, std::int64_t line);
    // Whether any tail was ever saved (the table is made by the first).
    bool has_file_tails();
    void delete_file_tail(const std::string& source, const std::string& path);

    // Row-by-row writing of a file read whole again
    // (thread_store_reconcile.cpp). for_each_file_row visits the file's
    // stored rows; compare_row tells how row `id` differs from `message`
    // (whose key and sorted metadata JSON are given). move_row gives a row a
    // new key and line, which the full-text, word and term indexes do not
    // hold, so none of them is touched; rewrite_row replaces every column but
    // the id, and delete_rows deletes rows by id, both keeping the full-text
    // index as add_messages and delete_file keep it. doc_key_owner is the id
    // of the row holding a key.
    void for_each_file_row(const std::string& source, const std::string& path,
                           const std::function<void(const StoredRowKey&)>& visit);
    RowDifference compare_row(std::int64_t id, const models::ThreadMessage& message,
                              const std::string& doc_key, const std::string& metadata_json);
    std::optional<std::int64_t> doc_key_owner(const std::string& doc_key);
    void move_row(std::int64_t id, const std::string& doc_key, std::int64_t line);
    void rewrite_row(std::int64_t id, const models::ThreadMessage& message, const std::string& doc_key,
                     const std::string& metadata_json);
    void delete_rows(const std::vector<std::int64_t>& ids);
    SourceFreshness source_freshness(const std::vector<std::string>& sources);
    std::vector<std::string> indexed_sources();
    // Every distinct working directory that a session names (its first
    // message's), sorted: the folders where agents that keep their store
    // inside the project (Crush, Aider) are looked for. One index seek per
    // session rather than a scan of every message.
    std::vector<std::string> session_cwds();
    // Every folder any message names: a superset of session_cwds that costs
    // a small table read (session_cwds.hpp).
    std::vector<std::string> message_cwds();
    std::int64_t add_messages(const std::vector<models::ThreadMessage>& messages,
                              Rebuild rebuild = Rebuild::Yes, Commit commit = Commit::Yes);
    void rebuild_fts();
    // Makes messages_unspaced and fills it from every row, on an index made
    // before it; returns how many rows it holds then, or -1 when the table
    // was there already or the index has no rows (thread_store_unspaced.cpp).
    std::int64_t fill_unspaced_rows_once();

    // Row-by-row upkeep of messages_fts (thread_store_fts.cpp). With InStep,
    // delete_file and add_messages also take every row they delete or
    // replace out of messages_fts, with its stored values, and put every row
    // they insert in, as long as the rows so changed in the open transaction
    // stay within `share` of the rows `messages` held at the first such
    // write. Past that share, and from the start when `messages` was empty,
    // the index is left stale instead: one rebuild is then cheaper.
    // Rebuild, the default, leaves it stale at every write.
    void set_full_text_upkeep(FullTextUpkeep upkeep, double share = 0.0);
    // The bookkeeping of the upkeep: whether the index is stale and how many
    // rows were changed in step. Taken inside a savepoint and put back when
    // the savepoint is rolled back, it forgets the writes rolled back with
    // it.
    struct FullTextMark {
        bool stale = false;
        std::optional<std::int64_t> budget;
        std::int64_t changed = 0;
    };
    FullTextMark full_text_mark() const { return {fts_stale_, fts_budget_, fts_changed_}; }
    void restore_full_text_mark(const FullTextMark& mark) {
        fts_stale_ = mark.stale;
        fts_budget_ = mark.budget;
        fts_changed_ = mark.changed;
    }
    // True when a write since the last rebuild_fts left messages_fts behind
    // `messages` (a rollback returns to what the last commit held).
    bool fts_stale() const { return fts_stale_; }
    // FTS5's 'merge' command on messages_fts: up to about `pages` leaf pages
    // of segment merging, on a level that has a merge under way or enough
    // segments to start one. Does not commit.
    void merge_fts(int pages);
    // FTS5's 'optimize' command on messages_fts: every segment merged into
    // one. Does not commit.
    void optimize_fts();
    // The number of segments in messages_fts: each one costs every query a
    // lookup. Throws DatabaseError.
    std::int64_t fts_segment_count();
    // A rebuild that ends in optimize_fts merges its segments once, at the
    // end: FTS5's merges as the rebuild goes would rewrite most of the index
    // a few times over for nothing. Between these two, messages_fts merges
    // only when asked; the second puts FTS5's own rules back and leaves its
    // configuration as it was. Do not commit.
    void pause_fts_merges();
    void resume_fts_merges();

    // A fill of an index that holds no message (thread_store_fill.cpp). Its
    // word and term indexes are built afresh from every row at the end of the
    // run, so the triggers that note each written row for their incremental
    // updates are dropped for the run, as are the indexes of the messages'
    // times, and both indexes are marked to be built afresh;
    // end_fill_of_empty_index brings the triggers and the indexes back with
    // the word and term indexes' schemas. Both inside the run's transaction, so that a
    // run rolled back leaves them as they were. Throws DatabaseError.
    void begin_fill_of_empty_index();
    void end_fill_of_empty_index();

    std::vector<SourceCountRow> stats();
    std::int64_t message_count(const std::string& source = "");
    // Whether message_count(source) is above 0, from the first row alone:
    // counting every row reads the whole table, thousands of pages at a
    // million messages, on every search that only asks whether to index first.
    bool has_messages(const std::string& source = "");
    std::vector<MessageRow> get_session(const std::string& source, const std::string& session_id);
    // The texts of every stored message with this source, session and message
    // id, in row order (one, unless a transcript repeats an id): a seek in
    // idx_messages_source_thread_message, not a walk of the session.
    std::vector<std::string> message_texts(const std::string& source, const std::string& session_id,
                                           const std::string& message_id);
    std::vector<SessionSummaryRow> find_sessions(const std::string& session_id,
                                                 const std::string& source = "");

    // One session read in conversation order (timestamp text, then row id),
    // as a range of idx_messages_source_thread (thread_store_session.cpp).
    // for_each_session_row visits the rows from position `offset` (0 is the
    // first), at most `limit` of them when given, until `visit` returns
    // false. session_row_ids reads the ids alone, from the index without
    // touching the table; message_row reads one row by id.
    void for_each_session_row(const std::string& source, const std::string& session_id,
                              const std::function<bool(MessageRow&&)>& visit, std::int64_t offset = 0,
                              std::optional<std::int64_t> limit = std::nullopt);
    std::vector<std::int64_t> session_row_ids(const std::string& source, const std::string& session_id);
    std::optional<MessageRow> message_row(std::int64_t id);
    // What a session's header shows, from one pass over its rows.
    SessionOutline session_outline(const std::string& source, const std::string& session_id);
    // The distinct sessions whose id begins with `prefix` (under `source`
    // when it is not empty), sorted by source and id, at most `limit`: a
    // seek per source in idx_messages_source_thread, one step per session.
    std::vector<SessionKey> sessions_with_prefix(const std::string& prefix, const std::string& source,
                                                 std::size_t limit);

    // Moves the index from WAL to the rollback journal when `messages` is
    // empty, no transaction is open and no other connection has the file
    // open; true when it did. For a first fill: see pipeline.cpp.
    bool leave_wal_for_first_fill();
    // Back to WAL after leave_wal_for_first_fill, outside a transaction. When
    // another connection is in the way the mode stays as it is, and the next
    // opening of the index sets WAL again. Never throws.
    void return_to_wal() noexcept;

    // Explicit transaction control for the refresh pipeline. begin() opens a
    // transaction unless one is open: deferred (the write lock is taken at the
    // first write) or immediate (taken at once, waiting out another writer for
    // up to 5 seconds). commit() and rollback() end the open one and do
    // nothing when none is open.
    void begin(TransactionLock lock = TransactionLock::Deferred);
    void commit();
    void rollback();

private:
    // Emulates deferred-transaction mode: a write opens a transaction first.
    void begin_write();
    void write_stamps(const std::vector<std::string>& sources, const std::string& stamp);
    void commit_stamps_alone(const std::vector<std::string>& sources, const std::string& stamp);
    // Whether the next write keeps messages_fts in step; sizes the change
    // budget at the first such write of a transaction.
    bool keeps_fts_in_step();
    // Counts rows changed in step; past the budget the index goes stale.
    void count_fts_changes(std::int64_t rows);
    // After a DELETE on `messages`: its rows count as changed in step, or,
    // when the index was not kept in step, any row deleted leaves it stale.
    void count_deleted_rows(bool in_step);
    void unindex_file(const std::string& source, const std::string& path);
    void unindex_row(std::int64_t id);
    void unindex_rows(sqlite::Statement& rows);
    void index_row(std::int64_t id, const models::ThreadMessage& message);
    void end_of_transaction(bool committed);
    bool has_unspaced_table();
    // Puts the row into messages_unspaced when its text needs it, first
    // dropping what it held for that id when `may_be_there`.
    void sync_unspaced_row(std::int64_t id, const std::string& text, bool may_be_there);
    void drop_unspaced_row(std::int64_t id);
    // Drops the rows whose message is gone.
    void prune_unspaced_rows();

    sqlite::Database conn_;
    // Hot statements, prepared once per store. Declared after the connection
    // so that they are finalized before it closes.
    std::optional<sqlite::Statement> insert_message_;
    std::optional<sqlite::Statement> file_is_current_;
    std::optional<sqlite::Statement> delete_file_messages_;
    std::optional<sqlite::Statement> delete_file_record_;
    std::optional<sqlite::Statement> mark_file_indexed_;
    std::optional<sqlite::Statement> find_doc_key_;
    std::optional<sqlite::Statement> file_rows_;
    std::optional<sqlite::Statement> row_by_id_;
    std::optional<sqlite::Statement> unindex_row_;
    std::optional<sqlite::Statement> index_row_;
    std::optional<sqlite::Statement> unspaced_insert_;
    std::optional<sqlite::Statement> unspaced_delete_;
    std::optional<bool> unspaced_table_;
    std::optional<sqlite::Statement> file_tail_;
    std::optional<sqlite::Statement> save_file_tail_;
    std::optional<sqlite::Statement> delete_file_tail_;
    std::optional<sqlite::Statement> file_row_keys_;
    std::optional<sqlite::Statement> full_row_;
    std::optional<sqlite::Statement> move_row_;
    std::optional<sqlite::Statement> rewrite_row_;
    std::optional<sqlite::Statement> delete_row_;

    FullTextUpkeep fts_upkeep_ = FullTextUpkeep::Rebuild;
    double fts_share_ = 0.0;
    std::optional<std::int64_t> fts_budget_;  // rows, set at the first in-step write
    std::int64_t fts_changed_ = 0;
    bool fts_stale_ = false;
    bool committed_stale_ = false;  // what a rollback returns to
};

}  // namespace wendlow::store
