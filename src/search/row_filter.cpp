// Row filters from the term index's row groups; see the header for why.

#include "search/row_filter.hpp"

#include <algorithm>
#include <bit>
#include <cstdio>

#include "dates/calendar.hpp"
#include "search/full_text_rows.hpp"
#include "store/index_tables.hpp"
#include "store/term_index.hpp"

namespace wendlow::search {

namespace {

// Group numbers are given one by one from 1; a larger one is not ours.
constexpr std::int64_t MAX_GROUP = 1 << 24;

}  // namespace

namespace {

void set_bit(std::vector<std::uint64_t>& bits, std::int64_t id) {
    if (id < 0) return;
    const auto word = static_cast<std::size_t>(static_cast<std::uint64_t>(id) >> 6);
    if (word >= bits.size()) bits.resize(word + 1, 0);
    bits[word] |= std::uint64_t{1} << (id & 63);
}

// "YYYY-MM-DD" of a day some seconds from the epoch.
std::string day_text(std::int64_t epoch) {
    const std::int64_t days = (epoch >= 0 ? epoch : epoch - 86399) / 86400;
    const dates::CivilDate date = dates::civil_from_days(days);
    char text[16];
    std::snprintf(text, sizeof text, "%04lld-%02u-%02u", static_cast<long long>(date.year), date.month,
                  date.day);
    return text;
}

// The rows whose role is `role`: from the bits the term index keeps beside
// its row groups, or, for an index built before it kept them, from the
// full-text index, whose role column holds that one word.
std::vector<std::uint64_t> role_rows(sqlite::Database& db, const std::string& role) {
    if (auto stored = store::role_row_bits(db, role)) return std::move(*stored);
    std::vector<std::uint64_t> bits;
    sqlite::Statement rows(db, "select rowid from messages_fts where messages_fts match ?1");
    rows.bind(1, "role : \"" + role + "\"");
    while (rows.step()) set_bit(bits, rows.integer(0));
    return bits;
}

// A time whose month or day lacks its zero sorts after the days written in
// full ("2024-3-5" after "2024-12-31", "2024-03-5T" after "2024-03-31"), so
// below a window's first day it is still found by the range from that day,
// but above its last day it may be past the range's end: the ranges of text
// that hold only such times of the last day's year (months 1 to 9 up to its
// month) and month (days 1 to 9 up to its day).
std::vector<std::pair<std::string, std::string>> unpadded_date_ranges(std::int64_t last_epoch) {
    const std::string last = day_text(last_epoch);  // YYYY-MM-DD
    const std::string year = last.substr(0, 4);
    const int month = std::stoi(last.substr(5, 2));
    const int day = std::stoi(last.substr(8, 2));
    std::vector<std::pair<std::string, std::string>> ranges;
    for (int m = 1; m <= std::min(9, month); ++m) {
        const std::string digit(1, static_cast<char>('0' + m));
        ranges.emplace_back(year + "-" + digit + "-", year + "-" + digit + ".");
    }
    const std::string month_text = last.substr(0, 8);  // YYYY-MM-
    for (int d = 1; d <= std::min(9, day); ++d) {
        const std::string prefix = month_text + static_cast<char>('0' + d);
        const std::string next = month_text + static_cast<char>('0' + d + 1);
        // The day's digit followed by anything but another digit.
        ranges.emplace_back(prefix, prefix + "0");
        ranges.emplace_back(prefix + ":", next);
    }
    return ranges;
}

// The rows inside the window. ISO text sorts as its date does, so the index
// of timestamps gives every row of the days around the window (a day and
// more on each side, for offsets and other separators), and the digits of an
// epoch sort below "2"; each is then tested exactly.
std::vector<std::uint64_t> window_rows(sqlite::Database& db, const MessageFilter& filter) {
    MessageFilter window;
    window.since = filter.since;
    window.until = filter.until;
    std::string range;
    if (filter.since) range += " and messages.timestamp >= ?1";
    if (filter.until) range += std::string(" and messages.timestamp < ?") + (filter.since ? "2" : "1");
    const int first = 1 + (filter.since ? 1 : 0) + (filter.until ? 1 : 0);
    std::string sql = "select messages.id from messages where 1" + range + filter_sql(window, "", first);
    if (filter.since) {
        sql += " union all select messages.id from messages where messages.timestamp < '2'" +
               filter_sql(window, "", first);
    }
    sqlite::Statement rows(db, sql);
    int parameter = 1;
    if (filter.since) rows.bind(parameter++, day_text(*filter.since - 2 * 86400));
    if (filter.until) rows.bind(parameter++, day_text(*filter.until + 2 * 86400));
    bind_filters(rows, window, "", first);
    std::vector<std::uint64_t> bits;
    while (rows.step()) set_bit(bits, rows.integer(0));
    if (filter.until) {
        sqlite::Statement unpadded(db,
                                   "select messages.id from messages where messages.timestamp >= ?1 and "
                                   "messages.timestamp < ?2" +
                                       filter_sql(window, "", 3));
        for (const auto& [low, high] : unpadded_date_ranges(*filter.until + 2 * 86400)) {
            unpadded.bind(1, low).bind(2, high);
            bind_filters(unpadded, window, "", 3);
            while (unpadded.step()) set_bit(bits, unpadded.integer(0));
            unpadded.reset();
        }
    }
    return bits;
}

}  // namespace

std::unique_ptr<RowFilter> RowFilter::from_term_index(sqlite::Database& db, const MessageFilter& filter,
                                                      std::string_view cwd_prefix) {
    if (!store::term_index_is_current(db) || !store::row_groups_complete(db)) return nullptr;
    // The groups answer for the sources and the folder.
    MessageFilter source = filter;
    source.role.clear();
    source.since.reset();
    source.until.reset();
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
    // Bits by id would not fit an index holding a far larger id: SQL tells.
    if (filter.narrows_rows() &&
        store::single_integer(db, "SELECT coalesce(max(id), 0) FROM messages") >= store::ROW_BITS_MAX_ID)
        return nullptr;
    auto made = std::make_unique<RowFilter>(db, std::move(passing), count);
    if (filter.narrows_rows()) {
        made->by_rows_ = true;
        if (!filter.role.empty()) made->rows_ = role_rows(db, filter.role);
        if (filter.since || filter.until) {
            std::vector<std::uint64_t> window = window_rows(db, filter);
            if (filter.role.empty()) {
                made->rows_ = std::move(window);
            } else {
                if (made->rows_.size() > window.size()) made->rows_.resize(window.size());
                for (std::size_t w = 0; w < made->rows_.size(); ++w) made->rows_[w] &= window[w];
            }
        }
        bool any = false;
        for (const std::uint64_t word : made->rows_) any = any || word != 0;
        if (!any) made->passing_groups_ = 0;
    }
    return made;
}

template <typename Visit>
void RowFilter::for_each_row_run(std::int64_t first, std::int64_t last, Visit&& visit) const {
    if (!by_rows_) {
        visit(first, last);
        return;
    }
    std::int64_t id = std::max<std::int64_t>(first, 0);
    const auto end = std::min<std::int64_t>(last, static_cast<std::int64_t>(rows_.size()) * 64 - 1);
    while (id <= end) {
        const std::uint64_t word = rows_[static_cast<std::size_t>(id >> 6)] >> (id & 63);
        if (word == 0) {
            id = (id | 63) + 1;
            continue;
        }
        if ((word & 1u) == 0) {
            id += std::countr_zero(word);
            continue;
        }
        const std::int64_t start = id;
        while (id <= end && row_passes(id)) ++id;
        visit(start, id - 1);
    }
}

RowFilter::RowFilter(sqlite::Database& db, std::vector<std::uint8_t> passing, std::int64_t passing_groups)
    : db_(db), groups_(db), passing_(std::move(passing)), passing_groups_(passing_groups) {}

std::vector<std::int64_t> RowFilter::passing_blocks(int shift) {
    std::vector<std::int64_t> blocks;
    store::for_each_group_run(db_, [&](std::int64_t first, std::int64_t last, std::uint32_t group) {
        if (!group_passes(group)) return;
        for_each_row_run(first, last, [&](std::int64_t from, std::int64_t to) {
            std::int64_t block = from >> shift;
            if (!blocks.empty() && blocks.back() >= block) block = blocks.back() + 1;
            for (; block <= (to >> shift); ++block) blocks.push_back(block);
        });
    });
    return blocks;
}

PassingRows RowFilter::passing_rows() {
    PassingRows rows;
    store::for_each_group_run(db_, [&](std::int64_t first, std::int64_t last, std::uint32_t group) {
        if (group == 0) return;
        rows.all += last - first + 1;
        if (!group_passes(group)) return;
        for_each_row_run(first, last, [&rows](std::int64_t from, std::int64_t to) {
            rows.passing += to - from + 1;
            if (!rows.runs.empty() && rows.runs.back().last + 1 == from) {
                rows.runs.back().last = to;
            } else {
                rows.runs.push_back({from, to});
            }
        });
    });
    return rows;
}

bool RowFilter::passes(std::int64_t id) { return row_passes(id) && group_passes(groups_.group_of(id)); }

void RowFilter::fill(std::int64_t first_id, std::int64_t last_id, std::uint8_t* out) {
    const auto width = static_cast<std::size_t>(last_id - first_id) + 1;
    window_.resize(width);
    groups_.fill(first_id, last_id, window_.data());
    for (std::size_t i = 0; i < width; ++i)
        out[i] = group_passes(window_[i]) && row_passes(first_id + static_cast<std::int64_t>(i)) ? 1 : 0;
}

}  // namespace wendlow::search
