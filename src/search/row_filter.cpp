// Row filters from the term index's row groups; see the header for why.

#include "search/row_filter.hpp"

#include "search/full_text_rows.hpp"
#include "store/term_index.hpp"

namespace wendlow::search {

namespace {

// Group numbers are given one by one from 1; a larger one is not ours.
constexpr std::int64_t MAX_GROUP = 1 << 24;

}  // namespace

std::unique_ptr<RowFilter> RowFilter::from_term_index(sqlite::Database& db, const MessageFilter& source,
                                                      std::string_view cwd_prefix) {
    if (source.narrows_rows()) return nullptr;
    if (!store::term_index_is_current(db) || !store::row_groups_complete(db)) return nullptr;
    // The groups' table under the name `messages`, so that the very filter
    // conditions of the search statements apply to it.
    sqlite::Statement passing_groups(db, "SELECT messages.id FROM term_index_groups AS messages WHERE 1" +
                                             filter_sql(source, cwd_prefix, 1));
    bind_filters(passing_groups, source, cwd_prefix, 1);
    std::vector<std::uint8_t> passing;
    std::int64_t count = 0;
    while (passing_groups.step()) {
        const std::int64_t group = passing_groups.integer(0);
        if (group <= 0 || group > MAX_GROUP) return nullptr;
        if (static_cast<std::size_t>(group) >= passing.size())
            passing.resize(static_cast<std::size_t>(group) + 1, 0);
        passing[static_cast<std::size_t>(group)] = 1;
        ++count;
    }
    return std::make_unique<RowFilter>(db, std::move(passing), count);
}

RowFilter::RowFilter(sqlite::Database& db, std::vector<std::uint8_t> passing, std::int64_t passing_groups)
    : db_(db), groups_(db), passing_(std::move(passing)), passing_groups_(passing_groups) {}

std::vector<std::int64_t> RowFilter::passing_blocks(int shift) {
    std::vector<std::int64_t> blocks;
    store::for_each_group_run(db_, [&](std::int64_t first, std::int64_t last, std::uint32_t group) {
        if (!group_passes(group)) return;
        std::int64_t block = first >> shift;
        if (!blocks.empty() && blocks.back() >= block) block = blocks.back() + 1;
        for (; block <= (last >> shift); ++block) blocks.push_back(block);
    });
    return blocks;
}

PassingRows RowFilter::passing_rows() {
    PassingRows rows;
    store::for_each_group_run(db_, [&](std::int64_t first, std::int64_t last, std::uint32_t group) {
        if (group == 0) return;
        rows.all += last - first + 1;
        if (!group_passes(group)) return;
        rows.passing += last - first + 1;
        if (!rows.runs.empty() && rows.runs.back().last + 1 == first) {
            rows.runs.back().last = last;
        } else {
            rows.runs.push_back({first, last});
        }
    });
    return rows;
}

bool RowFilter::passes(std::int64_t id) { return group_passes(groups_.group_of(id)); }

void RowFilter::fill(std::int64_t first_id, std::int64_t last_id, std::uint8_t* out) {
    const auto width = static_cast<std::size_t>(last_id - first_id) + 1;
    window_.resize(width);
    groups_.fill(first_id, last_id, window_.data());
    for (std::size_t i = 0; i < width; ++i) out[i] = group_passes(window_[i]) ? 1 : 0;
}

}  // namespace wendlow::search
