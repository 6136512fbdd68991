// The incremental update of the term index: the removed rows taken out, the
// rows added since the last update counted and merged into their terms'
// chunks, and the lengths and row groups brought along.

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "store/fts_tokens.hpp"
#include "store/index_tables.hpp"
#include "store/term_index_groups.hpp"
#include "store/term_index_internal.hpp"
#include "store/term_index_terms.hpp"

namespace wendlow::store::term_index_internal {

namespace {

// Adds rows to one term's chunks (remove_rows has taken out the old ones).
class TermChunks {
public:
    // Prepared once and used for all terms. A chunk is keyed by its term and first_id and covers
    // the ids from there up to the next chunk's first_id.
    explicit TermChunks(sqlite::Database& db)
        : containing_(db,
                      "SELECT first_id FROM term_index_rows WHERE term = ?1 AND first_id <= ?2 "
                      "ORDER BY first_id DESC LIMIT 1"),
          first_(db, "SELECT min(first_id) FROM term_index_rows WHERE term = ?1"),
          chunk_(db, "SELECT rows, postings FROM term_index_rows WHERE term = ?1 AND first_id = ?2"),
          remove_(db, "DELETE FROM term_index_rows WHERE term = ?1 AND first_id = ?2"),
          count_(db, "UPDATE term_index_terms SET rows = rows + ?2 WHERE term = ?1"),
          writer_(db) {}

    // `added` ascending by id.
    void add(const std::string& term, const std::vector<TermRow>& added) {
        if (added.empty()) return;
        // The chunk each row falls in: the last that starts at or before it,
        // or the first chunk for a row before them all.
        std::vector<std::int64_t> keys;
        // Keys are looked up before any chunk changes. With chunks starting at 10 and 50, the
        // added ids 5, 20 and 60 give 10, 10 and 50, which the steps below reduce to 10 and 50.
        for (const TermRow& row : added) {
            std::optional<std::int64_t> key = chunk_containing(term, row.id);
            if (!key) key = first_chunk(term);
            if (key) keys.push_back(*key);
        }
        std::sort(keys.begin(), keys.end());
        keys.erase(std::unique(keys.begin(), keys.end()), keys.end());

        // Net change of the term's row count. A chunk of 100 rows that takes 3, one of them
        // already there, gives -100 + 102 = 2.
        std::int64_t delta = 0;
        std::size_t next_added = 0;
        for (std::size_t k = 0; k < keys.size(); ++k) {
            std::vector<TermRow> rows;
            chunk_.bind(1, std::string_view(term)).bind(2, keys[k]);
            if (chunk_.step()) {
                // Decoded before the reset, since SQLite keeps a column's bytes only until the
                // statement is stepped or reset.
                decode_chunk(chunk_.blob_view(1), keys[k], [&](const TermRow& row) { rows.push_back(row); });
                delta -= chunk_.integer(0);
            }
            chunk_.reset();
            const bool last = k + 1 == keys.size();
            std::vector<TermRow> mine;
            // Rows and keys both ascend, so one pass shares the rows out: with keys 10 and 50, ids
            // 5 and 20 are below 50 and go to the first chunk, and the last takes the rest.
            while (next_added < added.size() && (last || added[next_added].id < keys[k + 1])) {
                mine.push_back(added[next_added++]);
            }
            rows = merged(std::move(rows), mine);
            // The delete must come before the write: if the chunk's first id is unchanged, a later
            // delete would take the new chunk away, and if 5 joined a chunk starting at 10, the
            // row under 10 would otherwise stay.
            remove_.bind(1, std::string_view(term)).bind(2, keys[k]).run();
            remove_.reset();
            delta += static_cast<std::int64_t>(rows.size());
            write_rows(term, rows);
        }
        if (keys.empty()) {
            // The term has no chunk left at all.
            delta += static_cast<std::int64_t>(added.size());
            write_rows(term, added);
        }
        if (delta != 0) {
            count_.bind(1, std::string_view(term)).bind(2, delta).run();
            count_.reset();
        }
    }

private:
    std::optional<std::int64_t> chunk_containing(const std::string& term, std::int64_t id) {
        containing_.bind(1, std::string_view(term)).bind(2, id);
        std::optional<std::int64_t> key;
        if (containing_.step()) key = containing_.integer(0);
        containing_.reset();
        return key;
    }

    std::optional<std::int64_t> first_chunk(const std::string& term) {
        first_.bind(1, std::string_view(term));
        std::optional<std::int64_t> key;
        // min() without GROUP BY gives one row even when nothing matches, holding NULL, so a
        // successful step does not prove that a chunk exists.
        if (first_.step() && !first_.is_null(0)) key = first_.integer(0);
        first_.reset();
        return key;
    }

    // Both inputs must ascend by id. std::merge puts the first range's row ahead of an equal one,
    // so the added row comes second and overwrites the stored one in the loop.
    static std::vector<TermRow> merged(std::vector<TermRow> rows, const std::vector<TermRow>& more) {
        if (more.empty()) return rows;
        std::vector<TermRow> out;
        out.reserve(rows.size() + more.size());
        std::merge(rows.begin(), rows.end(), more.begin(), more.end(), std::back_inserter(out),
                   [](const TermRow& a, const TermRow& b) { return a.id < b.id; });
        // An id both kept and added keeps the added count.
        std::vector<TermRow> unique;
        unique.reserve(out.size());
        for (const TermRow& row : out) {
            if (!unique.empty() && unique.back().id == row.id) {
                unique.back() = row;
            } else {
                unique.push_back(row);
            }
        }
        return unique;
    }

    // A chunk that grew past twice the usual size is cut into usual ones.
    void write_rows(const std::string& term, const std::vector<TermRow>& rows) {
        if (rows.size() <= 2 * CHUNK_ROWS) {
            ChunkBytes chunk;
            for (const TermRow& row : rows) {
                // Even below the size limit, a row the chunk cannot take closes it and begins
                // another, so one call may write several chunks.
                if (!chunk.can_take(row.id)) writer_.write(term, chunk);
                chunk.add(row.id, row.count);
            }
            writer_.write(term, chunk);
        } else {
            writer_.write_all(term, rows);
        }
    }

    sqlite::Statement containing_;
    sqlite::Statement first_;
    sqlite::Statement chunk_;
    sqlite::Statement remove_;
    sqlite::Statement count_;
    ChunkWriter writer_;
};

std::vector<std::int64_t> integers(sqlite::Database& db, const char* sql, std::optional<std::int64_t> value) {
    sqlite::Statement query(db, sql);
    // Pass nullopt for a query without a parameter.
    if (value) query.bind(1, *value);
    std::vector<std::int64_t> out;
    while (query.step()) out.push_back(query.integer(0));
    return out;
}

}  // namespace

void incremental_update(sqlite::Database& db, std::int64_t indexed_max, std::size_t batch_rows) {
    const std::vector<std::int64_t> removed =
        integers(db, "SELECT id FROM term_index_removed ORDER BY id", std::nullopt);
    // Rows to index: every one above the last indexed id, and every removed id
    // that is taken again.
    std::vector<std::int64_t> added = integers(db,
                                               "SELECT messages.id FROM term_index_removed CROSS JOIN "
                                               "messages ON messages.id = term_index_removed.id",
                                               std::nullopt);
    const std::vector<std::int64_t> above =
        integers(db, "SELECT id FROM messages WHERE id > ?1 ORDER BY id", indexed_max);
    added.insert(added.end(), above.begin(), above.end());
    std::sort(added.begin(), added.end());
    added.erase(std::unique(added.begin(), added.end()), added.end());
    if (removed.empty() && added.empty()) return;
    batch_rows = std::max<std::size_t>(batch_rows, 1);

    // Removed and added rows go in batches: what a batch holds in memory (the
    // chunks it rewrites, the counts of its rows for every listed term)
    // follows the batch, not the change, which may be half the index after a
    // change of the text rules. Every removal comes first, since a removed id
    // may be taken again.
    for (std::size_t at = 0; at < removed.size(); at += batch_rows) {
        const std::size_t end = std::min(removed.size(), at + batch_rows);
        remove_rows(db, std::vector<std::int64_t>(removed.begin() + static_cast<std::ptrdiff_t>(at),
                                                  removed.begin() + static_cast<std::ptrdiff_t>(end)));
    }

    std::vector<std::string> listed = [&] {
        std::vector<std::string> out;
        sqlite::Statement query(db, "SELECT term FROM term_index_terms ORDER BY term");
        while (query.step()) out.push_back(query.text(0));
        return out;
    }();
    const TermTable terms(listed);
    std::vector<std::vector<TermRow>> added_rows(terms.size());
    FtsTokenizer tokenizer(db);
    RowCounter counter(terms);
    sqlite::Statement row(db, std::string("SELECT ") + ROW_COLUMNS + " FROM messages WHERE id = ?1");
    TermChunks chunks(db);
    for (std::size_t at = 0; at < added.size(); at += batch_rows) {
        const std::size_t end = std::min(added.size(), at + batch_rows);
        for (std::size_t k = at; k < end; ++k) {
            const std::int64_t id = added[k];
            row.bind(1, id);
            if (row.step()) count_row(tokenizer, counter, row, 0);
            row.reset();
            counter.finish_row([&](std::size_t term, std::uint32_t count) {
                added_rows[term].push_back(TermRow{id, count});
            });
        }
        for (std::size_t i = 0; i < terms.size(); ++i) {
            chunks.add(terms.term(i), added_rows[i]);
            added_rows[i].clear();
        }
    }
    update_lengths(db, removed, added);
    update_row_groups(db, removed, added);
    db.exec("DELETE FROM term_index_removed");
    set_state(db, STATE_TABLE, "indexed_max",
              single_integer(db, "SELECT coalesce(max(id), 0) FROM messages"));
}

}  // namespace wendlow::store::term_index_internal
