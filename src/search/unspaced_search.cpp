#include "search/unspaced_search.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <set>

#include "search/full_text_rows.hpp"
#include "search/row_filter.hpp"
#include "search/substring_count.hpp"
#include "store/index_tables.hpp"
#include "store/unspaced_scripts.hpp"
#include "unicode/unicode.hpp"
#include "unicode/words.hpp"

namespace wendlow::search {

namespace {

std::int64_t count_of(sqlite::Database& db, const std::string& sql, std::string_view parameter = {}) {
    sqlite::Statement statement(db, sql);
    if (!parameter.empty()) statement.bind(1, parameter);
    std::int64_t count = 0;
    while (statement.step()) count = statement.integer(0);
    return count;
}

// The rows that may hold every needle: id, text, and the time (empty unless
// Plain under a filter, which alone tests the filter here).
sqlite::Statement matching_rows(sqlite::Database& db, const std::vector<std::string>& needles,
                                const MessageFilter& filter, std::string_view cwd_prefix, UnspacedScan scan) {
    if (scan == UnspacedScan::Auto) {
        // The needles are counted in every row read, so SQL tests none of
        // them: instr and LIKE cost more than that count. The trigram index
        // names the rows that hold the needles of three characters or more;
        // when those are a good part of the table, or there are none, the
        // table's text is read in the order it is stored, which costs less
        // than reading the same rows one by one through the index.
        std::string phrases;
        for (const std::string& needle : needles) {
            if (unicode::codepoint_length(needle) < 3) continue;
            if (!phrases.empty()) phrases += " AND ";
            phrases += '"';
            for (char c : needle) phrases += c == '"' ? std::string("\"\"") : std::string(1, c);
            phrases += '"';
        }
        const std::string content = std::string(store::UNSPACED_TABLE) + "_content";
        const bool stored = store::table_exists(db, content.c_str());
        bool read_all = phrases.empty();
        if (!read_all && stored) {
            const std::int64_t holding = count_of(
                db, "select count(*) from messages_unspaced where messages_unspaced match ?1", phrases);
            const std::int64_t rows =
                count_of(db, "select count(*) from " + std::string(store::UNSPACED_TABLE) + "_docsize");
            read_all = holding * 4 > rows;
        }
        if (read_all) {
            return sqlite::Statement(db, stored
                                             ? "select id, c0, '' from " + content
                                             : std::string("select rowid, text, '' from messages_unspaced"));
        }
        sqlite::Statement statement(
            db, "select rowid, text, '' from messages_unspaced where messages_unspaced match ?1");
        statement.bind(1, std::string_view(phrases));
        return statement;
    }
    const bool filtered = !filter_sql(filter, cwd_prefix, 1).empty();
    // The trigram index answers a LIKE of three characters or more itself
    // and finds no row for a shorter one, which is tested with instr on a
    // scan of messages_unspaced: that table holds only such rows.
    // Without a filter the table's own copy of the text is enough, and the
    // rows kept are checked against `messages` when they are read in full.
    std::string sql =
        filtered ? "select messages.id, messages.text, messages.timestamp from messages_unspaced "
                   "join messages on messages.id = messages_unspaced.rowid where 1"
                 : "select messages_unspaced.rowid, messages_unspaced.text, '' from messages_unspaced "
                   "where 1";
    for (std::size_t i = 0; i < needles.size(); ++i)
        sql += unicode::codepoint_length(needles[i]) >= 3
                   ? " and messages_unspaced.text like ?" + std::to_string(i + 1)
                   : " and instr(messages_unspaced.text, ?" + std::to_string(i + 1) + ") > 0";
    const int first_filter = static_cast<int>(needles.size()) + 1;
    sql += filter_sql(filter, cwd_prefix, first_filter);
    sqlite::Statement statement(db, sql);
    for (std::size_t i = 0; i < needles.size(); ++i)
        statement.bind(static_cast<int>(i + 1),
                       unicode::codepoint_length(needles[i]) >= 3 ? "%" + needles[i] + "%" : needles[i]);
    bind_filters(statement, filter, cwd_prefix, first_filter);
    return statement;
}

bool continues_code_point(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The byte offset `count` code points before (negative) or after `at`.
std::size_t step_code_points(std::string_view text, std::size_t at, long count) {
    while (count < 0 && at > 0) {
        --at;
        while (at > 0 && continues_code_point(static_cast<unsigned char>(text[at]))) --at;
        ++count;
    }
    while (count > 0 && at < text.size()) {
        ++at;
        while (at < text.size() && continues_code_point(static_cast<unsigned char>(text[at]))) ++at;
        --count;
    }
    return at;
}

}  // namespace

std::string substring_snippet(std::string_view text, const std::vector<std::string>& needles,
                              std::size_t width) {
    std::size_t first = std::string_view::npos;
    for (const std::string& needle : needles) {
        if (!needle.empty()) first = std::min(first, text.find(needle));
    }
    if (first == std::string_view::npos) return {};
    const std::size_t begin = step_code_points(text, first, -static_cast<long>(width / 3));
    const std::size_t end = step_code_points(text, begin, static_cast<long>(width));
    std::string out = begin > 0 ? "..." : "";
    std::size_t at = begin;
    while (at < end) {
        std::size_t longest = 0;
        for (const std::string& needle : needles) {
            if (!needle.empty() && needle.size() > longest && text.compare(at, needle.size(), needle) == 0)
                longest = needle.size();
        }
        if (longest > 0) {
            out += '[';
            out.append(text.substr(at, longest));
            out += ']';
            at += longest;
        } else {
            const std::size_t next = step_code_points(text, at, 1);
            out.append(text.substr(at, next - at));
            at = next;
        }
    }
    if (at < text.size()) out += "...";
    return out;
}

std::vector<std::string> unspaced_runs(std::string_view query) {
    std::vector<std::string> runs;
    std::string run;
    const auto end_run = [&] {
        if (!run.empty() && std::find(runs.begin(), runs.end(), run) == runs.end()) runs.push_back(run);
        run.clear();
    };
    for (std::size_t at = 0; at < query.size();) {
        const std::size_t next = step_code_points(query, at, 1);
        const std::string_view one = query.substr(at, next - at);
        if (store::has_unspaced_script(one)) {
            run.append(one);
        } else {
            end_run();
        }
        at = next;
    }
    end_run();
    return runs;
}

std::vector<MessageCandidate> unspaced_candidates(sqlite::Database& db, std::string_view query,
                                                  const std::vector<std::string>& tokens,
                                                  const MessageFilter& filter, std::string_view cwd_prefix,
                                                  std::int64_t row_limit, const RecencyClock& clock,
                                                  TextRules rules, UnspacedScan scan) {
    const std::vector<std::string> needles = unspaced_runs(query);
    if (needles.empty() || !store::table_exists(db, store::UNSPACED_TABLE)) return {};

    const bool filtered = !filter_sql(filter, cwd_prefix, 1).empty();
    sqlite::Statement statement = matching_rows(db, needles, filter, cwd_prefix, scan);
    struct Found {
        std::int64_t id;
        std::string timestamp;
        std::vector<std::size_t> counts;  // per needle
        std::size_t length;               // code points
        double bm25 = 0;
    };
    std::vector<Found> found;
    std::vector<std::int64_t> rows_with(needles.size(), 0);
    double total_length = 0;
    std::vector<std::size_t> counts(needles.size());
    // Under a filter the table's rows come without their messages: each row
    // that holds the needles is looked up, and counted in the message's own
    // text. SQL that joins the two would let SQLite walk the filter's index
    // and ask the trigram table once for every row the filter passes.
    // The term index's row groups and bits, when current, tell most rows the
    // filter refuses without that lookup; they never refuse a row the
    // filter's SQL passes.
    std::optional<sqlite::Statement> passing;
    std::unique_ptr<RowFilter> told;
    if (filtered && scan == UnspacedScan::Auto) {
        told = RowFilter::from_term_index(db, filter, cwd_prefix);
        passing.emplace(db, "select messages.timestamp, messages.text from messages where messages.id = ?1" +
                                filter_sql(filter, cwd_prefix, 2));
        bind_filters(*passing, filter, cwd_prefix, 2);
    }
    const auto holds_every_needle = [&](std::string_view text) {
        for (std::size_t i = 0; i < needles.size(); ++i) {
            counts[i] = count_substrings(text, needles[i]);
            if (counts[i] == 0) return false;
        }
        return true;
    };
    while (statement.step()) {
        std::string_view text = statement.text_view(1);
        if (!holds_every_needle(text)) continue;
        Found f{statement.integer(0), statement.text(2), {}, 0};
        if (passing) {
            if (told && !told->passes(f.id)) continue;
            passing->rewind();
            passing->bind(1, f.id);
            if (!passing->step()) continue;
            text = passing->text_view(1);
            if (!holds_every_needle(text)) continue;
            f.timestamp = passing->text(0);
        }
        f.counts = counts;
        for (std::size_t i = 0; i < needles.size(); ++i) ++rows_with[i];
        // Bytes, not code points: only the ratio to the average counts.
        f.length = std::max<std::size_t>(1, text.size());
        total_length += static_cast<double>(f.length);
        found.push_back(std::move(f));
    }
    if (found.empty()) return {};

    sqlite::Statement last_id(db, "select coalesce(max(id), 0) from messages");
    const double rows_in_index = last_id.step() ? static_cast<double>(last_id.integer(0)) : 1.0;
    const double average_length = total_length / static_cast<double>(found.size());
    constexpr double k1 = 1.2;
    constexpr double b = 0.75;
    for (Found& f : found) {
        for (std::size_t i = 0; i < needles.size(); ++i) {
            const double n = static_cast<double>(rows_with[i]);
            const double idf = std::log((rows_in_index - n + 0.5) / (n + 0.5) + 1.0);
            const double tf = static_cast<double>(f.counts[i]);
            f.bm25 += idf * tf * (k1 + 1) /
                      (tf + k1 * (1 - b + b * static_cast<double>(f.length) / average_length));
        }
    }
    // As a full-text stage does: the best `row_limit` by relevance, newest
    // first among equals, are the ones scored.
    const auto better = [](const Found& x, const Found& y) {
        if (x.bm25 != y.bm25) return x.bm25 > y.bm25;
        if (x.timestamp != y.timestamp) return x.timestamp > y.timestamp;
        return x.id < y.id;
    };
    std::sort(found.begin(), found.end(), better);
    if (static_cast<std::int64_t>(found.size()) > row_limit) {
        // Unfiltered rows came without their times: those are read for the
        // rows that can still be kept, every row tied with the last included.
        if (!filtered) {
            std::size_t keep = static_cast<std::size_t>(row_limit);
            while (keep < found.size() && found[keep].bm25 == found[keep - 1].bm25) ++keep;
            found.resize(keep);
            sqlite::Statement time(db, "select timestamp from messages where id = ?1");
            for (Found& f : found) {
                time.bind(1, f.id);
                if (time.step()) f.timestamp = time.text(0);
                time.reset();
            }
            std::sort(found.begin(), found.end(), better);
        }
        found.resize(static_cast<std::size_t>(row_limit));
    }

    sqlite::Statement fetch(
        db, std::string("select ") + MESSAGE_COLUMNS + " from messages where messages.id = ?1");
    std::vector<MessageCandidate> candidates;
    candidates.reserve(found.size());
    for (const Found& f : found) {
        fetch.bind(1, f.id);
        if (!fetch.step()) {
            fetch.reset();
            continue;
        }
        store::MessageRow row = read_message_row(fetch);
        fetch.reset();
        bool holds_needles = true;
        for (const std::string& needle : needles)
            holds_needles = holds_needles && row.text.find(needle) != std::string::npos;
        if (!holds_needles) continue;
        const double bm25 = f.bm25;
        MessageCandidate candidate;
        const std::string matching = unicode::matching_text(row.title, row.cwd, row.text);
        const std::vector<std::string> as_words = match_terms(tokens, matching, FuzzyMatch::Off, rules);
        const std::set<std::string> word_set(as_words.begin(), as_words.end());
        bool holds_every = true;
        for (const std::string& token : tokens) {
            // Every needle is in the row, and the query's words of those
            // scripts are pieces of the needles.
            const bool held = word_set.count(token) > 0 || store::has_unspaced_script(token);
            if (held) {
                candidate.matched_terms.push_back(token);
            } else {
                holds_every = false;
            }
        }
        candidate.rank = -bm25;
        candidate.score = (holds_every ? EXACT_BASE_SCORE : ANY_BASE_SCORE) + std::min(25.0, 5.0 * bm25) +
                          message_boosts(tokens, row, matching, clock, rules);
        candidate.stage = holds_every ? STAGE_EXACT : STAGE_ANY;
        candidate.snippet = substring_snippet(row.text, needles, 32);
        if (candidate.snippet.empty()) candidate.snippet = make_plain_snippet(row.text, tokens, 90, rules);
        candidate.row = std::move(row);
        candidates.push_back(std::move(candidate));
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const MessageCandidate& a, const MessageCandidate& c) {
                         if (a.score != c.score) return a.score > c.score;
                         if (a.row.timestamp != c.row.timestamp) return a.row.timestamp > c.row.timestamp;
                         return a.row.id < c.row.id;
                     });
    if (static_cast<std::int64_t>(candidates.size()) > row_limit)
        candidates.resize(static_cast<std::size_t>(row_limit));
    return candidates;
}

}  // namespace wendlow::search
