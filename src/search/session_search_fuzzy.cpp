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
#include <memory>

#include "search/found_words.hpp"
#include "search/full_text_rows.hpp"
#include "search/fuzzy_row_order.hpp"
#include "search/row_filter.hpp"
#include "search/session_search.hpp"
#include "search/typo_match.hpp"
#include "store/index_tables.hpp"
#include "store/message_words.hpp"

namespace wendlow::search {

namespace {

// A filtered set this small is read whole: judging a row costs a few
// microseconds (more for a long message), reading the word index's
// vocabulary for a query of a few words some tens of milliseconds.
constexpr std::int64_t FEW_FILTERED_ROWS = 512;

MessageCandidate fuzzy_candidate(store::MessageRow row, std::vector<std::string> matched,
                                 const std::vector<std::string>& tokens, const std::string& matching,
                                 const RecencyClock& clock) {
    const double token_count = static_cast<double>(std::max<std::size_t>(tokens.size(), 1));
    const double share = static_cast<double>(matched.size()) / token_count;
    MessageCandidate candidate;
    candidate.score =
        FUZZY_BASE_SCORE + FUZZY_SHARE_WEIGHT * share + message_boosts(tokens, row, matching, clock);
    candidate.found_words = found_words(matched, matching, row.text, TextRules::Ascii);
    candidate.snippet = make_marked_snippet(row.text, candidate.found_words, 90, TextRules::Ascii);
    candidate.stage = STAGE_FUZZY;
    candidate.matched_terms = std::move(matched);
    candidate.row = std::move(row);
    return candidate;
}

// Reads one row by id under the search's filters and scores it.
class RowJudge {
public:
    RowJudge(sqlite::Database& db, const std::vector<std::string>& tokens, const MessageFilter& source,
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

    // Whether a row read elsewhere passes the test (the filters aside).
    bool passes(std::int64_t id, std::string_view title, std::string_view cwd, std::string_view text) {
        return match_half_of_tokens(prepared_, title, cwd, text, row_words(id), buffers_).has_value();
    }

    // Appends the row's candidate when it passes; false once `limit` are collected.
    bool judge(std::int64_t id, std::vector<MessageCandidate>& out, std::int64_t limit) {
        test_.rewind();
        test_.bind(1, id);
        if (test_.step()) {
            if (auto matched = match_half_of_tokens(prepared_, test_.text_view(0), test_.text_view(1),
                                                    test_.text_view(2), row_words(id), buffers_)) {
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
    RowWords row_words(std::int64_t id) const {
        return word_index_ != nullptr &&
                       !std::binary_search(word_index_->pending.begin(), word_index_->pending.end(), id)
                   ? RowWords::InVocabulary
                   : RowWords::Unknown;
    }

    const std::vector<std::string>& tokens_;
    PreparedTokens prepared_;
    MatchBuffers buffers_;
    const store::FuzzyRowFilter* word_index_ = nullptr;
    MessageFilter source_;
    std::string cwd_prefix_;
    const RecencyClock& clock_;
    sqlite::Statement test_;
    sqlite::Statement fetch_;
};

// Visits candidates newest first until the scan has what it needs, unless
// the rows judged so far say it will not find it soon: a query whose rows are
// rare passes few of its candidates, and the scan then judges nearly all of
// them anyway. Past `budget` rows judged, when keep_walking() says so, it
// stops, and finish() judges the rest in id order, reading them one after
// another from the table instead of one seek each, and keeps those that
// pass newest first. The rows kept are the same: the first `limit` in
// newest-first order of the candidates that pass (those visited are a
// prefix of that order).
class NewestFirst {
public:
    NewestFirst(RowJudge& judge, std::vector<MessageCandidate>& out, std::int64_t limit,
                std::int64_t candidates, std::int64_t budget)
        : judge_(judge), out_(out), limit_(limit), candidates_(candidates), budget_(budget) {}

    RowVisitor visitor() {
        return [this](std::int64_t id) {
            if (static_cast<std::int64_t>(visited_.size()) >= budget_ && !keep_walking()) {
                stopped_ = true;
                return false;
            }
            visited_.push_back(id);
            return judge_.judge(id, out_, limit_);
        };
    }

    // Judges the candidates of `runs` not visited yet, when the walk stopped.
    void finish(sqlite::Database& db, const std::vector<IdRun>& runs) {
        if (!stopped_) return;
        std::sort(visited_.begin(), visited_.end());
        sqlite::Statement range(
            db, "select id, timestamp, title, cwd, text from messages where id >= ?1 and id <= ?2");
        std::vector<Dated> passing;
        for (const IdRun& run : runs) {
            range.rewind();
            range.bind(1, run.first).bind(2, run.last);
            while (range.step()) {
                const std::int64_t id = range.integer(0);
                if (std::binary_search(visited_.begin(), visited_.end(), id)) continue;
                if (judge_.passes(id, range.text_view(2), range.text_view(3), range.text_view(4)))
                    passing.push_back({id, range.text(1)});
            }
        }
        range.reset();
        std::sort(passing.begin(), passing.end(), newer_first);
        // The same test again on the rows kept, read whole to be scored.
        for (const Dated& row : passing) {
            if (!judge_.judge(row.id, out_, limit_)) break;
        }
    }

private:
    bool keep_walking() const {
        const auto judged = static_cast<std::int64_t>(visited_.size());
        const auto kept = static_cast<std::int64_t>(out_.size());
        const std::int64_t left = std::max<std::int64_t>(candidates_ - judged, 0);
        // Rows that pass often come in runs, so the rate seen early says
        // little: the walk goes on until a fifth of the candidates were
        // judged. It stops then if, at the rate so far, the rows still wanted
        // would take more than half of those left (a row judged in id order
        // costs about half of one judged newest first).
        if (judged * 4 < left) return true;
        return 2 * (limit_ - kept) * judged < left * (kept + 1);
    }

    RowJudge& judge_;
    std::vector<MessageCandidate>& out_;
    std::int64_t limit_;
    std::int64_t candidates_;
    std::int64_t budget_;
    std::vector<std::int64_t> visited_;
    bool stopped_ = false;
};

// Without the candidates as runs of ids, the scan can only go newest first.
NewestFirst newest_first(RowJudge& judge, std::vector<MessageCandidate>& out, std::int64_t limit,
                         const std::vector<IdRun>* runs, std::int64_t budget) {
    if (runs == nullptr) return NewestFirst(judge, out, limit, 0, std::numeric_limits<std::int64_t>::max());
    return NewestFirst(judge, out, limit, ids_in(*runs), budget);
}

std::vector<MessageCandidate> scan_sorted(sqlite::Database& db, const store::FuzzyRowFilter& filter,
                                          RowJudge& judge, const MessageFilter& source,
                                          std::string_view cwd_prefix, std::int64_t row_limit,
                                          const std::vector<IdRun>* runs, std::int64_t budget) {
    if (row_limit <= 0) return {};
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
    NewestFirst newest = newest_first(judge, candidates, row_limit, runs, budget);
    const RowVisitor visit = newest.visitor();
    for (const Dated& row : rows) {
        if (!visit(row.id)) break;
    }
    if (runs != nullptr) newest.finish(db, *runs);
    return candidates;
}

std::vector<MessageCandidate> scan_timestamp_index(sqlite::Database& db, const store::FuzzyRowFilter& filter,
                                                   RowJudge& judge, std::int64_t row_limit,
                                                   const std::vector<IdRun>* runs, std::int64_t budget) {
    std::vector<MessageCandidate> candidates;
    if (row_limit <= 0) return candidates;
    NewestFirst newest = newest_first(judge, candidates, row_limit, runs, budget);
    sqlite::Statement walk = timestamp_walk(db);
    visit_walked(
        walk, [&filter](std::int64_t id) { return filter.contains(id); }, newest.visitor());
    if (runs != nullptr) newest.finish(db, *runs);
    return candidates;
}

// The scan under a source or directory filter that the term index's row
// groups can tell: only the candidate rows that pass it are read, so its cost
// follows them and the walk of the rows it allows, not the whole table.
std::optional<std::vector<MessageCandidate>> scan_filtered(
    sqlite::Database& db, const store::FuzzyRowFilter& filter, const PassingRows& passing, RowJudge& judge,
    const MessageFilter& source, std::string_view cwd_prefix, std::int64_t row_limit, FuzzyRowOrder order,
    std::int64_t budget) {
    const bool by_source = source.is_single_source() && has_source_timestamp_index(db);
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
    NewestFirst newest(judge, candidates, row_limit, ids_in(runs), budget);
    if (order == FuzzyRowOrder::Sorted) {
        visit_sorted(db, runs, newest.visitor());
    } else {
        sqlite::Statement walk = order == FuzzyRowOrder::SourceTimestampIndex
                                     ? source_timestamp_walk(db, source.single_source())
                                     : timestamp_walk(db);
        visit_walked(
            walk, [&runs](std::int64_t id) { return in_runs(runs, id); }, newest.visitor());
    }
    newest.finish(db, runs);
    return candidates;
}

}  // namespace

std::vector<MessageCandidate> plain_fuzzy_message_candidates(
    sqlite::Database& db, const std::vector<std::string>& tokens, const MessageFilter& source,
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
    sqlite::Database& db, const std::vector<std::string>& tokens, const MessageFilter& source,
    std::string_view cwd_prefix, std::int64_t row_limit, const RecencyClock& clock, FuzzyRowOrder order,
    std::int64_t budget) {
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
    if (passing)
        return scan_filtered(db, *filter, *passing, judge, source, cwd_prefix, row_limit, order, budget);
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
    // With no filter, the candidates as runs of ids, so that the scan may
    // judge them in id order (every block: the whole table, left newest first).
    std::optional<std::vector<IdRun>> runs;
    if (source.empty() && cwd_prefix.empty() && !filter->every_block) {
        runs = candidate_runs(*filter, {IdRun{std::numeric_limits<std::int64_t>::min(),
                                              std::numeric_limits<std::int64_t>::max()}});
    }
    const std::vector<IdRun>* id_runs = runs ? &*runs : nullptr;
    if (order == FuzzyRowOrder::TimestampIndex)
        return scan_timestamp_index(db, *filter, judge, row_limit, id_runs, budget);
    return scan_sorted(db, *filter, judge, source, cwd_prefix, row_limit, id_runs, budget);
}

std::vector<MessageCandidate> fuzzy_message_candidates(sqlite::Database& db,
                                                       const std::vector<std::string>& tokens,
                                                       const MessageFilter& source,
                                                       std::string_view cwd_prefix, std::int64_t row_limit,
                                                       const RecencyClock& clock) {
    if (auto found = indexed_fuzzy_message_candidates(db, tokens, source, cwd_prefix, row_limit, clock,
                                                      FuzzyRowOrder::Auto)) {
        return std::move(*found);
    }
    return plain_fuzzy_message_candidates(db, tokens, source, cwd_prefix, row_limit, clock);
}

}  // namespace wendlow::search
