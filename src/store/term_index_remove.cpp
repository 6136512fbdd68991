// Taking rows that were deleted, replaced or changed out of the term index's
// chunks, found by the ids they cover since the rows' terms are unknown.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "store/term_index_internal.hpp"

namespace wendlow::store::term_index_internal {

namespace {

// Removed ids closer than this share one run of ids: the chunks that may hold
// them are looked up once per run and term.
constexpr std::int64_t REMOVED_RUN_GAP = 4096;
// Past this many runs of removed ids, one pass over every chunk that covers
// the whole span costs less than a lookup per run and term.
constexpr std::size_t MAX_REMOVED_RUNS = 64;

struct IdRun {
    std::int64_t first = 0;
    std::int64_t last = 0;
};

// `ids` ascending, cut where two neighbours lie more than REMOVED_RUN_GAP apart.
std::vector<IdRun> id_runs(const std::vector<std::int64_t>& ids) {
    std::vector<IdRun> runs;
    for (std::int64_t id : ids) {
        if (runs.empty() || id - runs.back().last > REMOVED_RUN_GAP) {
            runs.push_back({id, id});
        } else {
            runs.back().last = id;
        }
    }
    return runs;
}

}  // namespace

void remove_rows(sqlite::Database& db, const std::vector<std::int64_t>& removed) {
    if (removed.empty()) return;
    struct Changed {
        std::int64_t rowid;
        std::string term;
        std::int64_t dropped;
        std::vector<TermRow> kept;
    };
    std::vector<Changed> changed;
    auto visit = [&](sqlite::Statement& chunks) {
        while (chunks.step()) {
            std::vector<TermRow> kept;
            std::int64_t dropped = 0;
            decode_chunk(chunks.blob_view(4), chunks.integer(2), [&](const TermRow& row) {
                if (std::binary_search(removed.begin(), removed.end(), row.id)) {
                    ++dropped;
                } else {
                    kept.push_back(row);
                }
            });
            if (dropped > 0) changed.push_back({chunks.integer(0), chunks.text(1), dropped, std::move(kept)});
        }
        chunks.reset();
    };
    const std::vector<IdRun> runs = id_runs(removed);
    if (runs.size() <= MAX_REMOVED_RUNS) {
        std::vector<std::string> terms;
        {
            sqlite::Statement listed(db, "SELECT term FROM term_index_terms");
            while (listed.step()) terms.push_back(listed.text(0));
        }
        // Chunks of a term do not overlap: from the last one starting at or
        // before the run (or the term's first), up to the run's last id.
        sqlite::Statement covering(db,
                                   "SELECT rowid, term, first_id, rows, postings FROM term_index_rows "
                                   "WHERE term = ?1 AND first_id <= ?3 AND last_id >= ?2 AND first_id >= "
                                   "coalesce((SELECT max(first_id) FROM term_index_rows WHERE term = ?1 AND "
                                   "first_id <= ?2), ?2)");
        for (const IdRun& run : runs) {
            for (const std::string& term : terms) {
                covering.bind(1, std::string_view(term)).bind(2, run.first).bind(3, run.last);
                visit(covering);
            }
        }
        // A chunk that holds rows of two runs was read twice: keep its first
        // reading's rows minus both runs' rows, which the binary search over
        // every removed id already gives, and write it once.
        std::sort(changed.begin(), changed.end(),
                  [](const Changed& a, const Changed& b) { return a.rowid < b.rowid; });
        changed.erase(std::unique(changed.begin(), changed.end(),
                                  [](const Changed& a, const Changed& b) { return a.rowid == b.rowid; }),
                      changed.end());
    } else {
        sqlite::Statement overlapping(db,
                                      "SELECT rowid, term, first_id, rows, postings FROM term_index_rows "
                                      "WHERE last_id >= ?1 AND first_id <= ?2");
        overlapping.bind(1, removed.front()).bind(2, removed.back());
        visit(overlapping);
    }
    sqlite::Statement remove(db, "DELETE FROM term_index_rows WHERE rowid = ?1");
    sqlite::Statement count(db, "UPDATE term_index_terms SET rows = rows - ?2 WHERE term = ?1");
    ChunkWriter writer(db);
    for (Changed& c : changed) {
        remove.bind(1, c.rowid).run();
        remove.reset();
        writer.write_all(c.term, c.kept);
        count.bind(1, std::string_view(c.term)).bind(2, c.dropped).run();
        count.reset();
    }
}

}  // namespace wendlow::store::term_index_internal
