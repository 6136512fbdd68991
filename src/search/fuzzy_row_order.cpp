// The typo scan's row order; see the header for the ways it is made.

#include "search/fuzzy_row_order.hpp"

#include <algorithm>
#include <string>

namespace wendlow::search {

namespace {

// Appends a run, joining it to the last one when they touch or overlap.
void add_run(std::vector<IdRun>& runs, IdRun run) {
    // Only the last run is looked at, so runs must arrive by ascending first id. The + 1 joins
    // neighbours too: after {1, 4}, a run {5, 9} gives {1, 9}, while {6, 9} stays apart.
    if (!runs.empty() && run.first <= runs.back().last + 1) {
        // The new run may end inside the last one, so its end must not shorten it.
        runs.back().last = std::max(runs.back().last, run.last);
        return;
    }
    runs.push_back(run);
}

}  // namespace

bool newer_first(const Dated& a, const Dated& b) {
    if (a.timestamp != b.timestamp) return a.timestamp > b.timestamp;
    return a.id < b.id;
}

std::vector<IdRun> candidate_runs(const store::FuzzyRowFilter& filter, const std::vector<IdRun>& passing) {
    // No block narrows the choice here, so the passing rows are the candidates as they stand.
    if (filter.every_block) return passing;
    std::vector<IdRun> runs;
    // Both lists ascend: one pass over the blocks and the passing runs.
    std::size_t p = 0;
    for (std::int64_t block : filter.blocks) {
        // With a shift of 6, block 2 covers the ids 128 to 191.
        const std::int64_t first = block << filter.shift;
        const std::int64_t last = ((block + 1) << filter.shift) - 1;
        while (p < passing.size() && passing[p].last < first) ++p;
        // The inner loop leaves p where it is, because a passing run that reaches past this block
        // must be cut again for the next one.
        for (std::size_t q = p; q < passing.size() && passing[q].first <= last; ++q)
            add_run(runs, {std::max(first, passing[q].first), std::min(last, passing[q].last)});
    }
    // Rows the word index does not know yet are candidates wherever they lie.
    std::vector<IdRun> pending;
    // The merge below needs ascending ids, and this loop keeps the order in which the filter lists
    // them.
    for (std::int64_t id : filter.pending) {
        if (in_runs(passing, id) && !in_runs(runs, id)) pending.push_back({id, id});
    }
    if (pending.empty()) return runs;
    std::vector<IdRun> both;
    std::merge(runs.begin(), runs.end(), pending.begin(), pending.end(), std::back_inserter(both),
               [](const IdRun& a, const IdRun& b) { return a.first < b.first; });
    // A pending id may touch a run or fill the gap between two, so the merged list goes through
    // add_run again: {1, 4}, {5, 5} and {6, 9} become {1, 9}.
    runs.clear();
    for (const IdRun& run : both) add_run(runs, run);
    return runs;
}

bool in_runs(const std::vector<IdRun>& runs, std::int64_t id) {
    // The run before the first one that starts after the id is the only one that can hold it. For
    // id 5 in {1, 4} and {8, 9} that is {1, 4}, which ends too early.
    auto after = std::upper_bound(runs.begin(), runs.end(), id,
                                  [](std::int64_t value, const IdRun& run) { return value < run.first; });
    return after != runs.begin() && id <= std::prev(after)->last;
}

std::int64_t ids_in(const std::vector<IdRun>& runs) {
    std::int64_t count = 0;
    for (const IdRun& run : runs) count += run.last - run.first + 1;
    return count;
}

void visit_sorted(sqlite::Database& db, const std::vector<IdRun>& runs, const RowVisitor& visit) {
    std::vector<Dated> rows;
    sqlite::Statement range(db, "select id, timestamp from messages where id >= ?1 and id <= ?2");
    for (const IdRun& run : runs) {
        // SQLite refuses new bindings on a statement that has been stepped and not reset.
        range.reset();
        range.bind(1, run.first).bind(2, run.last);
        while (range.step()) rows.push_back({range.integer(0), range.text(1)});
    }
    range.reset();
    // Every timestamp is read before the first visit, so a visitor that stops early saves no reads
    // here.
    std::sort(rows.begin(), rows.end(), newer_first);
    for (const Dated& row : rows) {
        if (!visit(row.id)) return;
    }
}

void visit_walked(sqlite::Statement& walk, const std::function<bool(std::int64_t)>& is_candidate,
                  const RowVisitor& visit) {
    std::vector<std::int64_t> group;
    std::string group_timestamp;
    // Returns false once the visitor has stopped the scan, which must then end without another
    // visit.
    auto flush = [&]() {
        std::sort(group.begin(), group.end());
        for (std::int64_t id : group) {
            if (!visit(id)) return false;
        }
        group.clear();
        return true;
    };
    while (walk.step()) {
        const std::int64_t id = walk.integer(0);
        if (!is_candidate(id)) continue;
        const std::string_view timestamp = walk.text_view(1);
        if (timestamp != group_timestamp) {
            if (!flush()) return;
            group_timestamp.assign(timestamp);
        }
        group.push_back(id);
    }
    // No later timestamp follows to push out the last group.
    flush();
}

bool has_source_timestamp_index(sqlite::Database& db) {
    sqlite::Statement found(
        db, "SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = 'idx_messages_source_timestamp'");
    return found.step();
}

sqlite::Statement source_timestamp_walk(sqlite::Database& db, std::string_view source) {
    // With "indexed by", SQLite fails to prepare the statement when the index is missing instead
    // of choosing another plan.
    sqlite::Statement walk(db,
                           "select id, timestamp from messages indexed by idx_messages_source_timestamp "
                           "where source = ?1 order by timestamp desc");
    walk.bind(1, source);
    return walk;
}

sqlite::Statement timestamp_walk(sqlite::Database& db) {
    return sqlite::Statement(db,
                             "select id, timestamp from messages indexed by idx_messages_timestamp "
                             "order by timestamp desc");
}

}  // namespace wendlow::search
