// The typo-tolerant scan ("fuzzy"): messages newest first (timestamp
// descending, then id), each kept when at least half of the tokens (repeats
// counted) lie inside one of its words or are a typo of one; the scan stops
// after R kept messages.
//
// The plain scan reads every row. The indexed scan asks the word index for the
// rows that can pass (a superset of those that do) and reads only those, in the
// same order, so it keeps exactly the messages the plain scan keeps, in the same
// order, and stops at the same one. Few candidates are sorted by timestamp; many
// are taken in the order of the timestamp index, skipping the others, which
// stops early because candidates are then dense. Under a source or directory
// filter the candidates are narrowed to the rows that pass it, and a source's
// rows are walked in the order of their own timestamp index (fuzzy_row_order).

#include <algorithm>
#include <iterator>
#include <limits>

#include "search/full_text_rows.hpp"
#include "search/fuzzy_row_order.hpp"
#include "search/row_filter.hpp"
#include "search/session_search.hpp"
#include "search/typo_match.hpp"
#include "store/index_tables.hpp"
#include "store/message_words.hpp"

namespace wendlow::search {

namespace {

// A filtered set this small is read whole: judging a row costs up to some
// tens of microseconds (a long message), reading the word index's vocabulary
// for a query of a few words some tens of milliseconds.
constexpr std::int64_t FEW_FILTERED_ROWS = 512;

MessageCandidate fuzzy_candidate(store::MessageRow row, std::vector<std::string> matched,
                                 const std::vector<std::string>& tokens, const std::string& matching,
                                 const RecencyClock& clock) {
    const double token_count = static_cast<double>(std::max<std::size_t>(tokens.size(), 1));
    const double share = static_cast<double>(matched.size()) / token_count;
    MessageCandidate candidate;
    candidate.score =
        FUZZY_BASE_SCORE + FUZZY_SHARE_WEIGHT * share + message_boosts(tokens, row, matching, clock);
    candidate.snippet = make_plain_snippet(row.text, tokens);
    candidate.stage = STAGE_FUZZY;
    candidate.matched_terms = std::move(matched);
    candidate.row = std::move(row);
    return candidate;
}

// Reads one row by id under the search's filters and scores it.
class RowJudge {
public:
    RowJudge(sqlite::Database& db, const std::vector<std::string>& tokens, std::string_view source,
             std::string_view cwd_prefix, const RecencyClock& clock)
        : tokens_(tokens),
          prepared_(prepare_tokens(tokens)),
          source_(source),
          cwd_prefix_(cwd_prefix),
          clock_(clock),
          // Most rows fail the test: they are read only for the three columns
          // it looks at, a passing row again whole.
          test_(db,
                "select messages.title, messages.cwd, messages.text from messages where messages.id = ?1" +
                    filter_sql(source, cwd_prefix, 2)),
          fetch_(db, std::string("select ") + MESSAGE_COLUMNS + " from messages where messages.id = ?1") {
        // Bound once: the row id is the only value that changes from row to row.
        bind_filters(test_, source_, cwd_prefix_, 2);
    }

    // Rows the word index holds are then tested by the typo words it lists.
    void use_word_index(const store::FuzzyRowFilter& filter) {
        set_typo_words(prepared_, filter.typo_words);
        word_index_ = &filter;
    }

    // Appends the row's candidate when it passes; false once `limit` are collected.
    bool judge(std::int64_t id, std::vector<MessageCandidate>& out, std::int64_t limit) {
        test_.rewind();
        test_.bind(1, id);
        if (test_.step()) {
            const RowWords row_words =
                word_index_ != nullptr &&
                        !std::binary_search(word_index_->pending.begin(), word_index_->pending.end(), id)
                    ? RowWords::InVocabulary
                    : RowWords::Unknown;
            if (auto matched = match_half_of_tokens(prepared_, test_.text_view(0), test_.text_view(1),
                                                    test_.text_view(2), row_words, buffers_)) {
                fetch_.reset();
                fetch_.bind(1, id);
                if (fetch_.step()) {
                    store::MessageRow row = read_message_row(fetch_);
                    const std::string matching = unicode::matching_text(row.title, row.cwd, row.text);
                    out.push_back(
                        fuzzy_candidate(std::move(row), std::move(*matched), tokens_, matching, clock_));
                }
                fetch_.reset();
            }
        }
        test_.rewind();
        return static_cast<std::int64_t>(out.size()) < limit;
    }

private:
    const std::vector<std::string>& tokens_;
    PreparedTokens prepared_;
    MatchBuffers buffers_;
    const store::FuzzyRowFilter* word_index_ = nullptr;
    std::string source_;
    std::string cwd_prefix_;
    const RecencyClock& clock_;
    sqlite::Statement test_;
    sqlite::Statement fetch_;
};

std::vector<MessageCandidate> scan_sorted(sqlite::Database& db, const store::FuzzyRowFilter& filter,
                                          RowJudge& judge, std::string_view source,
                                          std::string_view cwd_prefix, std::int64_t row_limit) {
    std::vector<Dated> rows;
    // NOT INDEXED keeps the id range as the way in: with a source filter,
    // SQLite walked every row of the source from its index for each range.
    sqlite::Statement range(
        db,
        "select messages.id, messages.timestamp from messages not indexed where messages.id >= ?1 and "
        "messages.id <= ?2" +
            filter_sql(source, cwd_prefix, 3));
    bind_filters(range, source, cwd_prefix, 3);
    auto read_range = [&](std::int64_t low, std::int64_t high) {
        range.rewind();
        range.bind(1, low).bind(2, high);
        while (range.step()) rows.push_back({range.integer(0), range.text(1)});
    };
    if (filter.every_block) {
        read_range(std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max());
    } else {
        // Runs of consecutive candidate blocks are read as one range.
        for (std::size_t b = 0; b < filter.blocks.size();) {
            std::size_t end = b + 1;
            while (end < filter.blocks.size() && filter.blocks[end] == filter.blocks[end - 1] + 1) ++end;
            read_range(filter.blocks[b] << filter.shift, ((filter.blocks[end - 1] + 1) << filter.shift) - 1);
            b = end;
        }
        for (std::int64_t id : filter.pending) {
            if (std::binary_search(filter.blocks.begin(), filter.blocks.end(), id >> filter.shift)) continue;
            read_range(id, id);  // not read yet
        }
    }
    range.reset();
    std::sort(rows.begin(), rows.end(), newer_first);
    std::vector<MessageCandidate> candidates;
    for (const Dated& row : rows) {
        if (!judge.judge(row.id, candidates, row_limit)) break;
    }
    return candidates;
}

std::vector<MessageCandidate> scan_timestamp_index(sqlite::Database& db, const store::FuzzyRowFilter& filter,
                                                   RowJudge& judge, std::int64_t row_limit) {
    std::vector<MessageCandidate> candidates;
    if (row_limit <= 0) return candidates;
    sqlite::Statement walk = timestamp_walk(db);
    visit_walked(
        walk, [&filter](std::int64_t id) { return filter.contains(id); },
        [&](std::int64_t id) { return judge.judge(id, candidates, row_limit); });
    return candidates;
}

// The scan under a source or directory filter that the term index's row
// groups can tell: only the candidate rows that pass it are read, so its cost
// follows them and the walk of the rows it allows, not the whole table.
std::optional<std::vector<MessageCandidate>> scan_filtered(
    sqlite::Database& db, const store::FuzzyRowFilter& filter, const PassingRows& passing, RowJudge& judge,
    std::string_view source, std::string_view cwd_prefix, std::int64_t row_limit, FuzzyRowOrder order) {
    const bool by_source = !source.empty() && has_source_timestamp_index(db);
    if (order == FuzzyRowOrder::SourceTimestampIndex && !by_source) return std::nullopt;
    if (order == FuzzyRowOrder::TimestampIndex && !store::has_timestamp_index(db)) return std::nullopt;
    std::vector<MessageCandidate> candidates;
    if (row_limit <= 0) return candidates;
    const std::vector<IdRun> runs = candidate_runs(filter, passing.runs);
    if (order == FuzzyRowOrder::Auto) {
        // Sorting reads every candidate; a walk a step per row it passes,
        // stopping once R rows were kept: that of the source's rows when
        // there is a source, else that of every row.
        std::int64_t walked = passing.all;
        if (by_source && cwd_prefix.empty()) {
            walked = passing.passing;
        } else if (by_source) {
            if (const std::unique_ptr<RowFilter> source_rows = RowFilter::from_term_index(db, source, ""))
                walked = source_rows->passing_rows().passing;
        }
        const bool walk = (by_source || store::has_timestamp_index(db)) && ids_in(runs) * 16 > walked;
        order = !walk       ? FuzzyRowOrder::Sorted
                : by_source ? FuzzyRowOrder::SourceTimestampIndex
                            : FuzzyRowOrder::TimestampIndex;
    }
    const RowVisitor visit = [&](std::int64_t id) { return judge.judge(id, candidates, row_limit); };
    if (order == FuzzyRowOrder::Sorted) {
        visit_sorted(db, runs, visit);
        return candidates;
    }
    sqlite::Statement walk =
        order == FuzzyRowOrder::SourceTimestampIndex ? source_timestamp_walk(db, source) : timestamp_walk(db);
    visit_walked(
        walk, [&runs](std::int64_t id) { return in_runs(runs, id); }, visit);
    return candidates;
}

}  // namespace

std::vector<MessageCandidate> plain_fuzzy_message_candidates(
    sqlite::Database& db, const std::vector<std::string>& tokens, std::string_view source,
    std::string_view cwd_prefix, std::int64_t row_limit, const RecencyClock& clock) {
    // Newest first over the whole table: sort only the ids, then read each row
    // when its turn comes, since the scan usually stops long before the end.
    std::string order_sql = "select messages.id from messages where 1" + filter_sql(source, cwd_prefix, 1) +
                            " order by messages.timestamp desc, messages.id";
    sqlite::Statement order(db, order_sql);
    bind_filters(order, source, cwd_prefix, 1);
    RowJudge judge(db, tokens, "", "", clock);
    std::vector<MessageCandidate> candidates;
    if (row_limit <= 0) return candidates;
    while (order.step()) {
        if (!judge.judge(order.integer(0), candidates, row_limit)) break;
    }
    return candidates;
}

std::optional<std::vector<MessageCandidate>> indexed_fuzzy_message_candidates(
    sqlite::Database& db, const std::vector<std::string>& tokens, std::string_view source,
    std::string_view cwd_prefix, std::int64_t row_limit, const RecencyClock& clock, FuzzyRowOrder order) {
    const std::unique_ptr<RowFilter> rows =
        source.empty() && cwd_prefix.empty() ? nullptr : RowFilter::from_term_index(db, source, cwd_prefix);
    std::optional<PassingRows> passing;
    if (rows) {
        passing = rows->passing_rows();
        // No row passes the filters, or so few that reading them all costs
        // less than reading the word index's vocabulary: the plain scan of
        // exactly those rows.
        if (passing->passing == 0 ||
            (order == FuzzyRowOrder::Auto && passing->passing <= FEW_FILTERED_ROWS)) {
            std::vector<MessageCandidate> candidates;
            if (row_limit <= 0) return candidates;
            RowJudge judge(db, tokens, source, cwd_prefix, clock);
            visit_sorted(db, passing->runs,
                         [&](std::int64_t id) { return judge.judge(id, candidates, row_limit); });
            return candidates;
        }
    }
    std::optional<store::FuzzyRowFilter> filter = store::fuzzy_row_filter(db, tokens);
    if (!filter) return std::nullopt;
    RowJudge judge(db, tokens, source, cwd_prefix, clock);
    judge.use_word_index(*filter);
    if (passing) return scan_filtered(db, *filter, *passing, judge, source, cwd_prefix, row_limit, order);
    // Without row groups to tell the filters, SQL tests them row by row.
    if (order == FuzzyRowOrder::SourceTimestampIndex) return std::nullopt;
    const bool timestamp_index = store::has_timestamp_index(db);
    if (order == FuzzyRowOrder::TimestampIndex && !timestamp_index) return std::nullopt;
    if (order == FuzzyRowOrder::Auto) {
        // Sorting costs a read per candidate; the index walk a step per row of
        // the table, but it stops as soon as R rows passed.
        const std::int64_t candidates =
            (filter->block_count << filter->shift) + static_cast<std::int64_t>(filter->pending.size());
        const std::int64_t table = store::message_id_span(db).high + 1;
        order = timestamp_index && (filter->every_block || candidates > table / 16)
                    ? FuzzyRowOrder::TimestampIndex
                    : FuzzyRowOrder::Sorted;
    }
    if (order == FuzzyRowOrder::TimestampIndex) return scan_timestamp_index(db, *filter, judge, row_limit);
    return scan_sorted(db, *filter, judge, source, cwd_prefix, row_limit);
}

std::vector<MessageCandidate> fuzzy_message_candidates(sqlite::Database& db,
                                                       const std::vector<std::string>& tokens,
                                                       std::string_view source, std::string_view cwd_prefix,
                                                       std::int64_t row_limit, const RecencyClock& clock) {
    if (auto found = indexed_fuzzy_message_candidates(db, tokens, source, cwd_prefix, row_limit, clock,
                                                      FuzzyRowOrder::Auto)) {
        return std::move(*found);
    }
    return plain_fuzzy_message_candidates(db, tokens, source, cwd_prefix, row_limit, clock);
}

}  // namespace wendlow::search
