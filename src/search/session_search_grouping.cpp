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

#include "search/session_search.hpp"

namespace wendlow::search {

double round_score(double score) {
    // Decimal formatting of the exact binary value is correctly rounded (ties
    // to even), and reading it back gives the nearest double.
    char buffer[512];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, score, std::chars_format::fixed, 4);
    if (written.ec != std::errc()) return score;
    double rounded = score;
    std::from_chars(buffer, written.ptr, rounded);
    return rounded;
}

std::vector<models::SessionResult> group_candidate_sessions(const std::vector<MessageCandidate>& candidates) {
    struct Working {
        models::SessionResult result;
        std::set<std::string> terms;
        std::int64_t message_count = 0;
        double best_score = 0.0;
    };
    std::vector<Working> sessions;
    std::map<std::pair<std::string, std::string>, std::size_t> session_index;
    std::set<std::tuple<std::string, std::string, std::string>> seen_messages;

    for (const MessageCandidate& candidate : candidates) {
        const store::MessageRow& row = candidate.row;
        if (!seen_messages.emplace(row.source, row.thread_id, row.message_id).second) continue;
        auto [it, created] = session_index.try_emplace({row.source, row.thread_id}, sessions.size());
        if (created) {
            Working w;
            w.result.result_id = row.source + ":" + row.thread_id;
            w.result.source = row.source;
            w.result.session_id = row.thread_id;
            w.result.thread_id = row.thread_id;
            w.result.cwd = row.cwd;
            w.result.title = row.title;
            w.result.last_timestamp = row.timestamp;
            w.result.source_path = row.path;
            w.result.source_line = row.line;
            sessions.push_back(std::move(w));
        }
        Working& w = sessions[it->second];
        w.message_count += 1;
        w.best_score = std::max(w.best_score, candidate.score);
        w.terms.insert(candidate.matched_terms.begin(), candidate.matched_terms.end());
        if (row.timestamp > w.result.last_timestamp) w.result.last_timestamp = row.timestamp;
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
        std::stable_sort(
            snippets.begin(), snippets.end(),
            [](const models::ResultSnippet& a, const models::ResultSnippet& b) { return a.score > b.score; });
        if (snippets.size() > 3) snippets.resize(3);
        const double volume = std::min(5.0, 0.35 * static_cast<double>(w.message_count));
        w.result.score =
            round_score(w.best_score + volume + 12.0 * static_cast<double>(w.result.matched_terms.size()));
        results.push_back(std::move(w.result));
    }
    return results;
}

std::size_t token_coverage(const models::SessionResult& result) {
    return std::set<std::string>(result.matched_terms.begin(), result.matched_terms.end()).size();
}

std::vector<models::SessionResult> sorted_sessions(const std::vector<MessageCandidate>& candidates,
                                                   const std::vector<std::string>&) {
    std::vector<models::SessionResult> sessions = group_candidate_sessions(candidates);
    std::vector<std::pair<std::size_t, std::size_t>> keys;  // (coverage, position)
    keys.reserve(sessions.size());
    for (std::size_t i = 0; i < sessions.size(); ++i) keys.emplace_back(token_coverage(sessions[i]), i);
    std::stable_sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
        if (a.first != b.first) return a.first > b.first;
        return sessions[a.second].score > sessions[b.second].score;
    });
    std::vector<models::SessionResult> ordered;
    ordered.reserve(sessions.size());
    for (const auto& key : keys) ordered.push_back(std::move(sessions[key.second]));
    return ordered;
}

bool sessions_need_fallback(const std::vector<models::SessionResult>& sessions,
                            const std::vector<std::string>& tokens, std::int64_t limit) {
    if (sessions.empty()) return true;
    if (static_cast<std::int64_t>(sessions.size()) < limit) return true;
    const std::size_t distinct = std::set<std::string>(tokens.begin(), tokens.end()).size();
    const std::size_t first = static_cast<std::size_t>(std::max<std::int64_t>(limit, 0));
    for (std::size_t i = 0; i < sessions.size() && i < first; ++i) {
        if (token_coverage(sessions[i]) >= distinct) return false;
    }
    return true;
}

}  // namespace wendlow::search
