#pragma once
// The order in which the typo scan reads its candidate rows: newest first
// (timestamp descending, then id ascending), the order of the plain scan's
// statement. Two ways give it, each costing what it reads:
// - sorting: each candidate's timestamp read by id, in runs of consecutive
//   ids, then sorted; a read per candidate, however large the table;
// - walking an index of timestamps (of every row, or of one source's rows),
//   skipping the rows that are not candidates; a step per row walked, but the
//   scan stops as soon as it has kept enough rows.
// Under a source or working-directory filter the candidates are only those
// rows of the word index's blocks that pass it, told from the term index's
// row groups, so that neither way reads a row the filter excludes.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "search/row_filter.hpp"
#include "sqlite/connection.hpp"
#include "store/message_words.hpp"

namespace wendlow::search {

// A row's id and timestamp, and the scan's order of them: timestamp
// descending, then id ascending.
struct Dated {
    std::int64_t id;
    std::string timestamp;
};
bool newer_first(const Dated& a, const Dated& b);

// Called with each candidate row's id in order; false stops the scan.
using RowVisitor = std::function<bool(std::int64_t)>;

// The rows among `passing` that the word index names as candidates: runs of
// ids, ascending and apart.
std::vector<IdRun> candidate_runs(const store::FuzzyRowFilter& filter, const std::vector<IdRun>& passing);

// Whether `id` lies in one of `runs` (ascending and apart).
bool in_runs(const std::vector<IdRun>& runs, std::int64_t id);

// How many ids `runs` hold.
std::int64_t ids_in(const std::vector<IdRun>& runs);

// Visits the rows of `runs` newest first, reading their timestamps by id
// range and sorting them. Throws DatabaseError.
void visit_sorted(sqlite::Database& db, const std::vector<IdRun>& runs, const RowVisitor& visit);

// Visits the rows that `walk` gives (id, timestamp; by timestamp descending)
// and `is_candidate` accepts, newest first: rows of one timestamp go by
// ascending id, whatever order the index gives them. Throws DatabaseError.
void visit_walked(sqlite::Statement& walk, const std::function<bool(std::int64_t)>& is_candidate,
                  const RowVisitor& visit);

// True when the index has the index of each source's rows by timestamp.
bool has_source_timestamp_index(sqlite::Database& db);

// A walk of one source's rows by timestamp, newest first, for visit_walked;
// needs has_source_timestamp_index. Throws DatabaseError.
sqlite::Statement source_timestamp_walk(sqlite::Database& db, std::string_view source);

// A walk of every row by timestamp, newest first, for visit_walked. Throws
// DatabaseError.
sqlite::Statement timestamp_walk(sqlite::Database& db);

}  // namespace wendlow::search
