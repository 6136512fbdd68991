// Grouping matching messages into sessions and ordering them.
//
// The candidate list holds the stages' results in the order the stages ran and,
// within a stage, in row order. A message counts once, at its first occurrence,
// so a message that the exact stage found keeps its exact score when the prefix
// stage finds it again. Sessions are created in first-occurrence order and
// then stably sorted by coverage (distinct matched tokens) and score, so a
// session that matches more of the query always ranks above one that matches
// less, whatever their scores.

#include <algorithm>
#include <charconv>
#include <map>
#include <set>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "search/session_search.hpp"

namespace wendlow::search {

// Turns a flat candidate list into ranked sessions by two routes that share round_score and one
// score formula, so a change to either route has to be made in both. sorted_sessions copies the
// text of every session before ordering, while rank_sessions keeps only positions in the candidate
// list and ranked_sessions copies text for the sessions that made the cut. Those positions mean
// that the same, unchanged candidate vector must accompany a ranking. The fallback checks read
// coverage from the matched terms, so name_found_words, which overwrites those terms in the
// results, belongs after ordering and checking.
double round_score(double score) {
    // Decimal formatting of the exact binary value is correctly rounded (ties
    // to even), and reading it back gives the nearest double.
    char buffer[512];
    // Four decimals are kept, so 12.34567 is written as 12.3457. The longest finite double needs
    // 309 digits, a sign, the point and four decimals, 315 characters in all, which fits the
    // buffer.
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, score, std::chars_format::fixed, 4);
    if (written.ec != std::errc()) return score;
    // Starts as the input because from_chars leaves its target untouched when it cannot parse.
    double rounded = score;
    std::from_chars(buffer, written.ptr, rounded);
    return rounded;
}

// Returns the sessions in first-occurrence order, each scored and cut to three snippets;
// sorted_sessions does the ordering.
std::vector<models::SessionResult> group_candidate_sessions(const std::vector<MessageCandidate>& candidates) {
    struct Working {
        models::SessionResult result;
        // The union over the session's messages: a token matched by five messages still counts
        // once towards coverage.
        std::set<std::string> terms;
        std::int64_t message_count = 0;
        // Starts at zero, so a session whose candidates all score below zero is rated as if its
        // best were zero.
        double best_score = 0.0;
    };
    std::vector<Working> sessions;
    // Maps a session to its position rather than its address, since growing the vector moves its
    // elements.
    std::map<std::pair<std::string, std::string>, std::size_t> session_index;
    // Source and thread are part of the key, so the same message id in two threads counts as two
    // messages.
    std::set<std::tuple<std::string, std::string, std::string>> seen_messages;

    for (const MessageCandidate& candidate : candidates) {
        const store::MessageRow& row = candidate.row;
        // A repeat adds nothing at all: a higher score or further matched terms on the later
        // occurrence are dropped too.
        if (!seen_messages.emplace(row.source, row.thread_id, row.message_id).second) continue;
        // The current size is the position the new session will take, so the push_back below has
        // to come before any other change to the vector.
        auto [it, created] = session_index.try_emplace({row.source, row.thread_id}, sessions.size());
        if (created) {
            Working w;
            w.result = session_result_from_row(row);
            sessions.push_back(std::move(w));
        }
        // Taken only after the push_back, which may reallocate and leave an earlier reference
        // dangling.
        Working& w = sessions[it->second];
        w.message_count += 1;
        w.best_score = std::max(w.best_score, candidate.score);
        w.terms.insert(candidate.matched_terms.begin(), candidate.matched_terms.end());
        // Only the time moves forward; the result's source path and line stay those of the message
        // that opened the session.
        if (row.timestamp > w.result.last_timestamp) w.result.last_timestamp = row.timestamp;
        // The first non-empty value wins, and later messages with a different one do not replace
        // it.
        if (w.result.cwd.empty() && !row.cwd.empty()) w.result.cwd = row.cwd;
        if (w.result.title.empty() && !row.title.empty()) w.result.title = row.title;
        w.result.best_snippets.push_back(models::ResultSnippet{
            .message_id = row.message_id,
            .timestamp = row.timestamp,
            .role = row.role,
            .snippet = candidate.snippet,
            .source_path = row.path,
            .source_line = row.line,
            .match_type = candidate.stage,
            .score = round_score(candidate.score),
        });
    }

    std::vector<models::SessionResult> results;
    results.reserve(sessions.size());
    for (Working& w : sessions) {
        // std::set orders by bytes, which for UTF-8 is code point order.
        w.result.matched_terms.assign(w.terms.begin(), w.terms.end());
        auto& snippets = w.result.best_snippets;
        // Compares rounded scores, so 10.00001 and 10.00002 tie at 10.0 and keep candidate order,
        // the earlier stage first.
        std::stable_sort(
            snippets.begin(), snippets.end(),
            [](const models::ResultSnippet& a, const models::ResultSnippet& b) { return a.score > b.score; });
        if (snippets.size() > 3) snippets.resize(3);
        // Each message adds 0.35 up to a ceiling of 5: three give 1.05, fourteen give 4.9 and
        // fifteen reach the cap. Messages whose snippets were cut still count.
        const double volume = std::min(5.0, 0.35 * static_cast<double>(w.message_count));
        // With a best score of 20, three messages and two terms this gives 20 + 1.05 + 24 = 45.05.
        w.result.score =
            round_score(w.best_score + volume + 12.0 * static_cast<double>(w.result.matched_terms.size()));
        results.push_back(std::move(w.result));
    }
    return results;
}

// Goes through a set so that a term listed twice in the result counts once.
std::size_t token_coverage(const models::SessionResult& result) {
    return std::set<std::string>(result.matched_terms.begin(), result.matched_terms.end()).size();
}

std::vector<models::SessionResult> sorted_sessions(const std::vector<MessageCandidate>& candidates,
                                                   const std::vector<std::string>&) {
    std::vector<models::SessionResult> sessions = group_candidate_sessions(candidates);
    std::vector<std::pair<std::size_t, std::size_t>> keys;  // (coverage, position)
    keys.reserve(sessions.size());
    for (std::size_t i = 0; i < sessions.size(); ++i) keys.emplace_back(token_coverage(sessions[i]), i);
    // The comparator reads scores through the positions, so the sessions must stay in place until
    // the sort ends; they are moved out only afterwards.
    std::stable_sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
        if (a.first != b.first) return a.first > b.first;
        return sessions[a.second].score > sessions[b.second].score;
    });
    std::vector<models::SessionResult> ordered;
    ordered.reserve(sessions.size());
    for (const auto& key : keys) ordered.push_back(std::move(sessions[key.second]));
    return ordered;
}

// True when there are fewer sessions than the limit, or when none of the first `limit` matches
// every distinct token. One full match among them is enough to answer false.
bool sessions_need_fallback(const std::vector<models::SessionResult>& sessions,
                            const std::vector<std::string>& tokens, std::int64_t limit) {
    if (sessions.empty()) return true;
    if (static_cast<std::int64_t>(sessions.size()) < limit) return true;
    // Repeated query words count once: the tokens a, a, b need a coverage of 2.
    const std::size_t distinct = std::set<std::string>(tokens.begin(), tokens.end()).size();
    // A negative limit becomes 0 instead of wrapping to a huge unsigned number. The loop then
    // checks no session and the answer is true.
    const std::size_t first = static_cast<std::size_t>(std::max<std::int64_t>(limit, 0));
    for (std::size_t i = 0; i < sessions.size() && i < first; ++i) {
        if (token_coverage(sessions[i]) >= distinct) return false;
    }
    return true;
}

namespace {

// Keys over the candidates' own text, for the hash tables of a ranking.
struct SessionKey {
    // The views own no text, so a key is valid only while the candidates it was built from stay
    // alive and unmodified.
    std::string_view source;
    std::string_view thread;
    // Compares the characters, not the pointers, so equal ids held by different candidates are the
    // same key.
    bool operator==(const SessionKey&) const = default;
};
struct MessageKey {
    std::string_view source;
    std::string_view thread;
    std::string_view message;
    bool operator==(const MessageKey&) const = default;
};
// Folds one more part into the hash in a way that depends on order, so swapping source and thread
// normally changes the result. A collision costs only time, since the tables confirm a hit by
// equality.
std::size_t mix(std::size_t seed, std::string_view text) {
    return seed ^ (std::hash<std::string_view>{}(text) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}
struct SessionKeyHash {
    std::size_t operator()(const SessionKey& key) const { return mix(mix(0, key.source), key.thread); }
};
struct MessageKeyHash {
    std::size_t operator()(const MessageKey& key) const {
        return mix(mix(mix(0, key.source), key.thread), key.message);
    }
};

}  // namespace

// The same steps as group_candidate_sessions and sorted_sessions, kept as
// indexes: a first occurrence of a message joins its session, the session's
// snippets are the three best by rounded score (the earlier first on a tie,
// as the stable sort of all of them gives), and the sessions are stably
// ordered by coverage, then score.
SessionRanking rank_sessions(const std::vector<MessageCandidate>& candidates, std::int64_t limit) {
    SessionRanking ranking;
    std::unordered_map<SessionKey, std::size_t, SessionKeyHash> session_index;
    std::unordered_set<MessageKey, MessageKeyHash> seen_messages;
    // There cannot be more sessions or messages than candidates, so neither table has to rehash
    // while it fills.
    session_index.reserve(candidates.size());
    seen_messages.reserve(candidates.size());
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const MessageCandidate& candidate = candidates[i];
        const store::MessageRow& row = candidate.row;
        if (!seen_messages.insert({row.source, row.thread_id, row.message_id}).second) continue;
        auto [it, created] = session_index.try_emplace({row.source, row.thread_id}, ranking.sessions.size());
        if (created) {
            SessionRanking::Session opened;
            // The opening candidate supplies everything at first; `first` then stays fixed while
            // the other three may move to later candidates.
            opened.first = opened.cwd = opened.title = opened.last = i;
            ranking.sessions.push_back(std::move(opened));
        }
        SessionRanking::Session& session = ranking.sessions[it->second];
        session.messages += 1;
        session.best_score = std::max(session.best_score, candidate.score);
        for (const std::string& term : candidate.matched_terms) {
            // The terms stay sorted and unique, which this search relies on. It also lets their
            // count serve directly as coverage and gives ranked_sessions the same term order as a
            // std::set.
            const auto at =
                std::lower_bound(session.terms.begin(), session.terms.end(), std::string_view(term));
            if (at == session.terms.end() || *at != term) session.terms.insert(at, term);
        }
        // Strictly greater, so among equal times the earlier candidate stays.
        if (row.timestamp > candidates[session.last].row.timestamp) session.last = i;
        if (candidates[session.cwd].row.cwd.empty() && !row.cwd.empty()) session.cwd = i;
        if (candidates[session.title].row.title.empty() && !row.title.empty()) session.title = i;
        const double snippet_score = round_score(candidate.score);
        auto& snippets = session.snippets;
        // Moves back past strictly lower scores only. With 9, 7, 5 held and a new 7, it passes the
        // 5 and stops after the old 7, giving 9, 7, 7 once the 5 is dropped.
        std::size_t place = snippets.size();
        while (place > 0 && snippets[place - 1].second < snippet_score) --place;
        // A place of 3 means three snippets at least as good are already held, so the newcomer is
        // not inserted.
        if (place < 3) {
            snippets.insert(snippets.begin() + static_cast<std::ptrdiff_t>(place), {i, snippet_score});
            if (snippets.size() > 3) snippets.pop_back();
        }
    }
    std::vector<std::size_t> order(ranking.sessions.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        SessionRanking::Session& session = ranking.sessions[i];
        const double volume = std::min(5.0, 0.35 * static_cast<double>(session.messages));
        // Must stay equal to the formula in group_candidate_sessions, rounding included, or the
        // two routes would order sessions differently.
        session.score =
            round_score(session.best_score + volume + 12.0 * static_cast<double>(session.terms.size()));
        order[i] = i;
    }
    // Positions start ascending and the sort is stable, so sessions equal in coverage and score
    // remain in first-occurrence order.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const SessionRanking::Session& x = ranking.sessions[a];
        const SessionRanking::Session& y = ranking.sessions[b];
        if (x.terms.size() != y.terms.size()) return x.terms.size() > y.terms.size();
        return x.score > y.score;
    });
    // Counted before the cut, so ranking_needs_fallback can still tell how many sessions there
    // were.
    ranking.total = order.size();
    // Only the order is shortened; `sessions` keeps every entry, so the positions in the order
    // stay valid.
    if (order.size() > static_cast<std::size_t>(std::max<std::int64_t>(limit, 0)))
        order.resize(static_cast<std::size_t>(std::max<std::int64_t>(limit, 0)));
    ranking.order = std::move(order);
    return ranking;
}

// The counterpart of sessions_need_fallback for a ranking. It relies on the order being cut
// already, so pass the limit that rank_sessions was given.
bool ranking_needs_fallback(const SessionRanking& ranking, const std::vector<std::string>& tokens,
                            std::int64_t limit) {
    if (ranking.total == 0) return true;
    if (static_cast<std::int64_t>(ranking.total) < limit) return true;
    const std::size_t distinct = std::set<std::string>(tokens.begin(), tokens.end()).size();
    for (const std::size_t at : ranking.order) {
        if (ranking.sessions[at].terms.size() >= distinct) return false;
    }
    return true;
}

// Lists candidate positions session by session, best snippet first. No position repeats, because a
// candidate joins one session and gives it at most one snippet.
std::vector<std::size_t> shown_snippet_candidates(const SessionRanking& ranking) {
    std::vector<std::size_t> shown;
    for (const std::size_t at : ranking.order)
        for (const auto& snippet : ranking.sessions[at].snippets) shown.push_back(snippet.first);
    return shown;
}

// Leaves score, matched terms and snippets for the caller to fill in.
models::SessionResult session_result_from_row(const store::MessageRow& row) {
    models::SessionResult result;
    result.result_id = row.source + ":" + row.thread_id;
    result.source = row.source;
    result.session_id = row.thread_id;
    result.thread_id = row.thread_id;
    result.cwd = row.cwd;
    result.title = row.title;
    result.last_timestamp = row.timestamp;
    result.source_path = row.path;
    result.source_line = row.line;
    return result;
}

std::vector<models::SessionResult> ranked_sessions(const SessionRanking& ranking,
                                                   const std::vector<MessageCandidate>& candidates) {
    std::vector<models::SessionResult> results;
    results.reserve(ranking.order.size());
    for (const std::size_t at : ranking.order) {
        const SessionRanking::Session& session = ranking.sessions[at];
        // Identity and source location come from the opening message, while directory, title and
        // time may each come from a different candidate.
        const store::MessageRow& first = candidates[session.first].row;
        models::SessionResult result;
        result.result_id = first.source + ":" + first.thread_id;
        result.source = first.source;
        result.session_id = first.thread_id;
        result.thread_id = first.thread_id;
        result.cwd = candidates[session.cwd].row.cwd;
        result.title = candidates[session.title].row.title;
        result.last_timestamp = candidates[session.last].row.timestamp;
        result.score = session.score;
        result.matched_terms.assign(session.terms.begin(), session.terms.end());
        // The stored score was rounded when the snippet was placed, so it is used as it is.
        for (const auto& [index, score] : session.snippets) {
            const MessageCandidate& candidate = candidates[index];
            result.best_snippets.push_back(models::ResultSnippet{
                .message_id = candidate.row.message_id,
                .timestamp = candidate.row.timestamp,
                .role = candidate.row.role,
                .snippet = candidate.snippet,
                .source_path = candidate.row.path,
                .source_line = candidate.row.line,
                .match_type = candidate.stage,
                .score = score,
            });
        }
        result.source_path = first.path;
        result.source_line = first.line;
        results.push_back(std::move(result));
    }
    return results;
}

// Gives the first `limit` sessions of what sorted_sessions would return, without copying text for
// the rest.
std::vector<models::SessionResult> first_sorted_sessions(const std::vector<MessageCandidate>& candidates,
                                                         std::int64_t limit) {
    return ranked_sessions(rank_sessions(candidates, limit), candidates);
}

void name_found_words(std::vector<models::SessionResult>& sessions,
                      const std::vector<MessageCandidate>& candidates) {
    std::map<std::pair<std::string, std::string>, std::set<std::string>> found;
    for (const MessageCandidate& candidate : candidates) {
        // Skipped before the map is touched, since indexing it would create an empty entry that
        // later wipes the session's matched terms.
        if (candidate.found_words.empty()) continue;
        // Repeats of a message are not filtered here, so words found by a later stage are added
        // even though grouping ignored that occurrence.
        found[{candidate.row.source, candidate.row.thread_id}].insert(candidate.found_words.begin(),
                                                                      candidate.found_words.end());
    }
    for (models::SessionResult& session : sessions) {
        const auto it = found.find({session.source, session.thread_id});
        // A session with no found words keeps the query tokens it matched.
        if (it != found.end()) session.matched_terms.assign(it->second.begin(), it->second.end());
    }
}

}  // namespace wendlow::search
