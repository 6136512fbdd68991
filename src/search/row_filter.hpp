#pragma once
// Which rows pass a search's source and working-directory filters, told from
// the term index's row groups instead of reading every matching row.
//
// The filters compare a row's `source` and `cwd` with the search's values.
// The term index numbers every (source, cwd) pair its rows hold, so the same
// comparison, run once over those pairs, gives the groups that pass, and a
// row passes exactly when its group does. Matching rows are then told apart by
// a lookup in a small array instead of a read of their message row.

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "search/message_filter.hpp"
#include "sqlite/connection.hpp"
#include "store/term_index_groups.hpp"

namespace wendlow::search {

// The ids from `first` to `last`, both included.
struct IdRun {
    std::int64_t first = 0;
    std::int64_t last = 0;
};

// The rows that pass a filter as runs of ids, ascending and apart (no run
// holds an id without a row), with how many rows pass and how many there are.
struct PassingRows {
    std::vector<IdRun> runs;
    std::int64_t passing = 0;
    std::int64_t all = 0;
};

class RowFilter {
public:
    // A filter for `source` and `cwd_prefix` (not both empty), or nullptr
    // when the term index cannot tell: absent, behind the messages, or built
    // without row groups. A role or a time window, which the groups do not
    // know, is told from a bit per row id: the rows of the role from the
    // role bits kept beside the groups (or the full-text index's role column
    // in an index without them), the rows of the window from the index
    // of timestamps (a range a little wider than the window, each row in it
    // then tested as the search statements test it). Throws DatabaseError.
    static std::unique_ptr<RowFilter> from_term_index(sqlite::Database& db, const MessageFilter& source,
                                                      std::string_view cwd_prefix);

    // Whether the row passes; ids asked in ascending order are cheapest.
    bool passes(std::int64_t id);
    // Writes 1 for each id from `first_id` to `last_id` that passes, else 0,
    // to out[id - first_id].
    void fill(std::int64_t first_id, std::int64_t last_id, std::uint8_t* out);
    // The blocks of 2^shift ids (id >> shift) that hold a row that passes,
    // ascending: one read of the groups' runs.
    std::vector<std::int64_t> passing_blocks(int shift);
    // Every row that passes, from one read of the groups' runs: memory
    // follows the runs (about one per file read), not the rows.
    PassingRows passing_rows();
    // True when no row can pass.
    bool passes_none() const { return passing_groups_ == 0; }

    RowFilter(sqlite::Database& db, std::vector<std::uint8_t> passing, std::int64_t passing_groups);

private:
    sqlite::Database& db_;
    bool group_passes(std::uint32_t group) const { return group < passing_.size() && passing_[group] != 0; }
    bool row_passes(std::int64_t id) const {
        if (!by_rows_) return true;
        const auto word = static_cast<std::uint64_t>(id) >> 6;
        return id >= 0 && word < rows_.size() && ((rows_[word] >> (id & 63)) & 1u) != 0;
    }
    // Calls visit(first, last) for the runs of ids within [first, last]
    // whose bit is set.
    template <typename Visit>
    void for_each_row_run(std::int64_t first, std::int64_t last, Visit&& visit) const;

    // The role's and window's rows, when asked for: bit id % 64 of word id / 64.
    bool by_rows_ = false;
    std::vector<std::uint64_t> rows_;

    store::RowGroupCursor groups_;
    std::vector<std::uint8_t> passing_;  // by group number
    std::int64_t passing_groups_ = 0;
    std::vector<std::uint32_t> window_;
};

}  // namespace wendlow::search
