// The ranking a search stops or goes on by, and makes its results from,
// must give exactly the first `limit` sessions that grouping every candidate
// and ordering the sessions gives: the same sessions in the same order, with
// the same fields and best snippets, and the same answer to whether the next
// stage must run. Random candidates with repeated messages, tied scores
// (equal once rounded), empty folders and titles, and equal timestamps.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "search/session_search.hpp"

using wendlow::models::SessionResult;
using wendlow::search::MessageCandidate;

namespace {

std::string picture(const SessionResult& r) {
    std::string text = r.result_id + "|" + r.source + "|" + r.session_id + "|" + r.thread_id + "|" + r.cwd +
                       "|" + r.title + "|" + r.last_timestamp + "|" + std::to_string(r.score) + "|" +
                       r.source_path + "|" + std::to_string(r.source_line) + "|";
    for (const auto& term : r.matched_terms) text += term + ",";
    for (const auto& s : r.best_snippets)
        text += "[" + s.message_id + " " + s.timestamp + " " + s.role + " " + s.snippet + " " +
                s.source_path + " " + std::to_string(s.source_line) + " " + s.match_type + " " +
                std::to_string(s.score) + "]";
    return text;
}

std::vector<std::string> pictures(const std::vector<SessionResult>& results) {
    std::vector<std::string> out;
    for (const auto& r : results) out.push_back(picture(r));
    return out;
}

MessageCandidate random_candidate(std::mt19937& random, int serial) {
    static const std::vector<std::string> TOKENS = {"alpha", "beta", "gamma", "delta"};
    static const std::vector<std::string> STAGES = {"exact", "prefix", "any", "fuzzy"};
    MessageCandidate c;
    c.row.id = serial;
    c.row.source = random() % 3 == 0 ? "codex" : "claude";
    c.row.thread_id = "t" + std::to_string(random() % 15);
    // Few message ids, so that a message is often found again.
    c.row.message_id = "m" + std::to_string(random() % 40);
    c.row.path = "/p/" + c.row.thread_id + std::to_string(random() % 2);
    c.row.line = static_cast<std::int64_t>(random() % 100);
    c.row.timestamp = "2024-01-0" + std::to_string(1 + random() % 3);
    c.row.role = random() % 2 ? "user" : "assistant";
    c.row.cwd = random() % 3 == 0 ? "" : "/w/" + std::to_string(random() % 3);
    c.row.title = random() % 2 ? "" : "title " + std::to_string(random() % 3);
    c.snippet = "snippet " + std::to_string(serial);
    // Coarse scores tie often; a few differ only past the fourth decimal.
    c.score = 50.0 + static_cast<double>(random() % 8) + (random() % 4 == 0 ? 0.00001 * (random() % 3) : 0.0);
    c.stage = STAGES[random() % STAGES.size()];
    for (const auto& token : TOKENS)
        if (random() % 2) c.matched_terms.push_back(token);
    if (!c.matched_terms.empty() && random() % 3 == 0) c.matched_terms.push_back(c.matched_terms.front());
    return c;
}

}  // namespace

TEST(SessionRanking, FirstSessionsEqualTheFullGroupingCutToTheLimit) {
    std::mt19937 random(29);
    const std::vector<std::vector<std::string>> token_lists = {
        {"alpha"}, {"alpha", "beta"}, {"alpha", "beta", "gamma", "alpha"}};
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::vector<MessageCandidate> candidates;
        const int count = static_cast<int>(random() % 120);
        for (int i = 0; i < count; ++i) candidates.push_back(random_candidate(random, i));
        const auto& tokens = token_lists[random() % token_lists.size()];
        std::vector<SessionResult> all = wendlow::search::sorted_sessions(candidates, tokens);
        for (const std::int64_t limit :
             {std::int64_t{0}, std::int64_t{1}, std::int64_t{3}, std::int64_t{10}, std::int64_t{1000}}) {
            SCOPED_TRACE("limit " + std::to_string(limit));
            std::vector<SessionResult> first = all;
            if (static_cast<std::int64_t>(first.size()) > limit)
                first.resize(static_cast<std::size_t>(limit));
            const auto ranking = wendlow::search::rank_sessions(candidates, limit);
            EXPECT_EQ(ranking.total, all.size());
            EXPECT_EQ(pictures(wendlow::search::ranked_sessions(ranking, candidates)), pictures(first));
            EXPECT_EQ(pictures(wendlow::search::first_sorted_sessions(candidates, limit)), pictures(first));
            EXPECT_EQ(wendlow::search::ranking_needs_fallback(ranking, tokens, limit),
                      wendlow::search::sessions_need_fallback(all, tokens, limit));
            // The snippets shown are the best ones of the sessions returned.
            std::size_t shown = 0;
            for (const auto& session : first) shown += session.best_snippets.size();
            EXPECT_EQ(wendlow::search::shown_snippet_candidates(ranking).size(), shown);
            if (::testing::Test::HasFailure()) return;
        }
    }
}
