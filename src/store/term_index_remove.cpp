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
// Past this many runs of removed ids, one lookup per term over the whole span
// costs less than one per run and term.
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
    std::vector<std::string> terms;
    {
        sqlite::Statement listed(db, "SELECT term FROM term_index_terms");
        while (listed.step()) terms.push_back(listed.text(0));
    }
    // Scattered removals are taken as one run over their whole span: a
    // lookup per run and term would cost more than reading the span's chunks.
    std::vector<IdRun> runs = id_runs(removed);
    if (runs.size() > MAX_REMOVED_RUNS) runs = {IdRun{removed.front(), removed.back()}};
    // Chunks of a term do not overlap: from the last one starting at or
    // before the run (or the term's first), up to the run's last id.
    sqlite::Statement covering(db,
                               "SELECT rowid, first_id, postings FROM term_index_rows "
                               "WHERE term = ?1 AND first_id <= ?3 AND last_id >= ?2 AND first_id >= "
                               "coalesce((SELECT max(first_id) FROM term_index_rows WHERE term = ?1 AND "
                               "first_id <= ?2), ?2)");
    sqlite::Statement remove(db, "DELETE FROM term_index_rows WHERE rowid = ?1");
    sqlite::Statement count(db, "UPDATE term_index_terms SET rows = rows - ?2 WHERE term = ?1");
    ChunkWriter writer(db);
    struct Changed {
        std::int64_t rowid;
        std::int64_t dropped;
        std::vector<TermRow> kept;
    };
    std::vector<Changed> changed;
    for (const IdRun& run : runs) {
        for (const std::string& term : terms) {
            covering.bind(1, std::string_view(term)).bind(2, run.first).bind(3, run.last);
            while (covering.step()) {
                std::vector<TermRow> kept;
                std::int64_t dropped = 0;
                decode_chunk(covering.blob_view(2), covering.integer(1), [&](const TermRow& row) {
                    if (std::binary_search(removed.begin(), removed.end(), row.id)) {
                        ++dropped;
                    } else {
                        kept.push_back(row);
                    }
                });
                if (dropped > 0) changed.push_back({covering.integer(0), dropped, std::move(kept)});
            }
            covering.reset();
            // Written once the read is over, one term and run at a time, so
            // that what is held follows one term's chunks of one run. A chunk
            // that also holds rows of a later run is met again rewritten, with
            // every removed id already gone from it.
            for (Changed& c : changed) {
                remove.bind(1, c.rowid).run();
                remove.reset();
                writer.write_all(term, c.kept);
                count.bind(1, std::string_view(term)).bind(2, c.dropped).run();
                count.reset();
            }
            changed.clear();
        }
    }
}

}  // namespace wendlow::store::term_index_internal
