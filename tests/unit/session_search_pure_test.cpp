/*
 * Checks the steps of a session search that work on plain values, without a database: cutting a
 * query into tokens, writing full-text queries from them, rounding scores, preparing the folder
 * filter, and turning message candidates into ordered sessions. In the second half the candidates
 * are made by hand; grouping merges them into sessions, sorting puts these in order by the query's
 * tokens, and the fallback check looks at the first sessions of that order. Most expectations are
 * tables of input and exact result. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "search/session_search.hpp"
#include "unicode/unicode.hpp"

using namespace wendlow::store;
using namespace wendlow::models;
using namespace wendlow::json;
using namespace wendlow::search;
using namespace wendlow::sqlite;
using Tokens = std::vector<std::string>;

TEST(TokenizeQuery, AsciiRunsAfterLowerCasingWithoutLoneDigits) {
    struct Case {
        const char* query;
        Tokens expected;
    };
    // Lower-casing comes before the cut, which is why the Kelvin sign becomes an ASCII k and stays
    // in "kelvin". A single digit standing alone is dropped, but "x2" and "42" are kept, and
    // repeated words are not merged. A letter outside ASCII ends a run, so "café" gives "caf".
    const std::vector<Case> cases = {
        {"Fix the DB-Migration, step 2 of x2!", {"fix", "the", "db", "migration", "step", "of", "x2"}},
        {"café", {"caf"}},
        {"2 7", {}},
        {"!!!", {}},
        {"", {}},
        {"a b", {"a", "b"}},
        {"fix fix", {"fix", "fix"}},
        {"foo_bar __ 42", {"foo_bar", "__", "42"}},
        {"cats and dogs", {"cats", "and", "dogs"}},
        // Full lower-casing: the dotted capital I gives i and a combining dot.
        {"İstanbul", {"i", "stanbul"}},
        {"\u212Aelvin", {"kelvin"}},
        {"日本語 code", {"code"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ascii_rule_tokens(c.query), c.expected) << c.query;
        // The two functions must agree on ASCII queries alone. For others they differ on purpose:
        // "café" gives "caf" here and "cafe" from tokenize_query.
        if (wendlow::unicode::is_ascii(c.query)) {
            EXPECT_EQ(tokenize_query(c.query), c.expected) << c.query;
        }
    }
}

// Any non-ASCII text is cut and folded as the index's tokenizer does it:
// letters and digits of every script, case folded, diacritics removed; "_"
// and ASCII runs as before.
TEST(TokenizeQuery, NonAsciiTextFollowsTheIndexTokenizer) {
    struct Case {
        const char* query;
        Tokens expected;
    };
    // The full-width comma cuts the Chinese text, but the run behind it stays one token, as
    // nothing divides it into words. A combining accent goes like a built-in one, so "e" with
    // U+0301 gives plain "e", while ß is a letter of its own and stays. The lone 2 is dropped here
    // too.
    const std::vector<Case> cases = {
        {"café", {"cafe"}},
        {"Café au LAIT", {"cafe", "au", "lait"}},
        {"lógica", {"logica"}},
        {"Straße", {"straße"}},
        {"ОШИБКА сборки", {"ошибка", "сборки"}},
        // Greek accents stay, and final sigma folds to sigma, as in the index.
        {"λάθος", {"λάθοσ"}},
        {"ΣΟΦΙΑ", {"σοφια"}},
        {"خطأ", {"خطأ"}},
        {"日本語 code", {"日本語", "code"}},
        {"你好，你是什么模型", {"你好", "你是什么模型"}},
        {"e\u0301cole", {"ecole"}},
        {"foo_bar über — 2 x2", {"foo_bar", "uber", "x2"}},
        {"İstanbul", {"istanbul"}},
        {"\u212Aelvin café", {"kelvin", "cafe"}},
        {"—…", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(tokenize_query(c.query), c.expected) << c.query;
}

TEST(MakeFtsQuery, StageTextsAreBarewordsJoinedByOperators) {
    const Tokens tokens{"alpha", "beta", "x"};
    EXPECT_EQ(make_fts_query_from_tokens(tokens, FtsOperator::And, PrefixTerms::No), "alpha AND beta AND x");
    // The one-letter token gets no star: "x*" would match every word that begins with x.
    EXPECT_EQ(make_fts_query_from_tokens(tokens, FtsOperator::And, PrefixTerms::Yes),
              "alpha* AND beta* AND x");
    EXPECT_EQ(make_fts_query_from_tokens(tokens, FtsOperator::Or, PrefixTerms::No), "alpha OR beta OR x");
    // Lower-case operator words are plain terms; anything but a bareword is skipped.
    EXPECT_EQ(make_fts_query_from_tokens({"and", "not", "near"}, FtsOperator::And, PrefixTerms::No),
              "and AND not AND near");
    // Skipped tokens leave no operator behind: of four tokens one remains, and the text is "ok"
    // without an OR, which would be a syntax error in FTS5.
    EXPECT_EQ(make_fts_query_from_tokens({"a-b", "\"x\"", "", "ok"}, FtsOperator::Or, PrefixTerms::No), "ok");
    EXPECT_EQ(make_fts_query_from_tokens({}, FtsOperator::Or, PrefixTerms::No), "");
    EXPECT_EQ(make_fts_query("Error: message!"), "error AND message");
}

TEST(RoundScore, NearestMultipleOfTenThousandthOnTheBinaryValue) {
    struct Case {
        double value;
        double expected;
    };
    // Most decimal fractions have no exact double, so a value that looks like a half seldom is
    // one. The result has to follow the stored value: 0.00015 goes down to 0.0001, while 1.00005
    // goes up to 1.0001.
    const std::vector<Case> cases = {
        {137.5, 137.5},    {1.23456, 1.2346},   {0.00015, 0.0001},  // binary value lies just below the half
        {1.00005, 1.0001},                                          // binary value lies just above the half
        {2.00025, 2.0002},                                          // binary value lies just below the half
        {0.1 + 0.2, 0.3},  {-1.23456, -1.2346}, {0.0, 0.0},
    };
    // EXPECT_EQ compares without tolerance, so the result must be the very double that the literal
    // names; 0.1 + 0.2 has to come back as exactly 0.3.
    for (const Case& c : cases) EXPECT_EQ(round_score(c.value), c.expected) << c.value;
}

TEST(CwdFilterValues, PrefixTextAndEscapedLikePattern) {
    struct Case {
        const char* prefix;
        const char* exact;
        const char* pattern;
    };
    // The pattern loses its trailing slashes, gets a backslash before each %, _ and backslash, and
    // then "/%" at the end; "/w/my_app" becomes /w/my\_app/%. The slash before the % keeps
    // "/w/apple" out of "/w/app". The exact text stays as it was given, and the root, empty
    // without its slash, gives "/%".
    const std::vector<Case> cases = {
        {"/w/app", "/w/app", "/w/app/%"},
        {"/w/app/", "/w/app/", "/w/app/%"},
        {"/w/app//", "/w/app//", "/w/app/%"},
        {"/w/my_app", "/w/my_app", "/w/my\\_app/%"},
        {"/w/100%", "/w/100%", "/w/100\\%/%"},
        {"C:\\work", "C:\\work", "C:\\\\work/%"},
        {"/", "/", "/%"},
    };
    for (const Case& c : cases) {
        const auto [exact, pattern] = cwd_filter_values(c.prefix);
        EXPECT_EQ(exact, c.exact);
        EXPECT_EQ(pattern, c.pattern);
    }
}

namespace {

// Folder and title stay empty and all other fields have fixed or derived values, so a test names
// just what its result depends on.
MessageCandidate candidate(const char* thread, const char* message, double score, Tokens terms = {},
                           const char* timestamp = "2024-01-01T00:00:00", const char* stage = "exact") {
    MessageCandidate c;
    c.row.source = "codex";
    c.row.thread_id = thread;
    c.row.message_id = message;
    c.row.timestamp = timestamp;
    c.row.role = "user";
    c.row.path = std::string("/t/") + thread + ".jsonl";
    // std::hash may differ between libraries, so this line number is not fixed. A test that checks
    // a line sets it itself.
    c.row.line = static_cast<std::int64_t>(std::hash<std::string>{}(message) % 1000);
    c.row.text = "text";
    c.score = score;
    c.stage = stage;
    c.snippet = std::string("snippet ") + message;
    c.matched_terms = std::move(terms);
    return c;
}

}  // namespace

TEST(GroupCandidateSessions, FirstOccurrenceCountsAndSessionScoreAddsVolumeAndTerms) {
    std::vector<MessageCandidate> candidates;
    candidates.push_back(candidate("s1", "m1", 120.5, {"alpha"}, "2024-01-01T00:00:00", "exact"));
    // Makes twenty distinct messages with m1. The volume part, 0.35 for each message, would be 7
    // and is held at 5; the cap takes effect from the fifteenth message on.
    for (int i = 2; i <= 20; ++i) {
        candidates.push_back(candidate("s1", ("m" + std::to_string(i)).c_str(), 90.0, {"alpha"},
                                       "2024-01-02T00:00:00", "prefix"));
    }
    // Found again by a later stage with a better score: ignored entirely.
    candidates.push_back(candidate("s1", "m1", 500.0, {"beta"}, "2030-01-01T00:00:00", "prefix"));
    // Had the repeated m1 counted, the score would be 500 + 5 + 12 x 2 = 529, with "beta" among
    // the terms and 2030 as the last time.
    const auto sessions = group_candidate_sessions(candidates);
    ASSERT_EQ(sessions.size(), 1u);
    const SessionResult& s = sessions[0];
    EXPECT_EQ(s.score, 137.5);  // 120.5 + min(5, 0.35 x 20) + 12 x 1
    EXPECT_EQ(s.matched_terms, Tokens{"alpha"});
    EXPECT_EQ(s.last_timestamp, "2024-01-02T00:00:00");
    EXPECT_EQ(s.result_id, "codex:s1");
    EXPECT_EQ(s.session_id, "s1");
    EXPECT_EQ(s.thread_id, "s1");
    ASSERT_EQ(s.best_snippets.size(), 3u);
    EXPECT_EQ(s.best_snippets[0].message_id, "m1");
    EXPECT_EQ(s.best_snippets[0].match_type, "exact");
    // Equal scores keep candidate order.
    EXPECT_EQ(s.best_snippets[1].message_id, "m2");
    EXPECT_EQ(s.best_snippets[2].message_id, "m3");
}

TEST(GroupCandidateSessions, SessionFieldsComeFromItsAcceptedCandidates) {
    // The first candidate has neither folder nor title and lists its terms out of order, so later
    // candidates must fill the gaps and the terms must be sorted.
    auto first = candidate("s1", "m1", 50.0, {"zeta", "alpha"}, "2024-03-01T00:00:00");
    first.row.path = "/first.jsonl";
    first.row.line = 7;
    auto second = candidate("s1", "m2", 99.123456, {"alpha", "beta"}, "2024-02-01T00:00:00");
    second.row.cwd = "/w/app";
    second.row.title = "The title";
    second.row.path = "/second.jsonl";
    auto third = candidate("s1", "m3", 10.0, {}, "2024-04-01T00:00:00");
    third.row.cwd = "/w/other";
    const auto sessions = group_candidate_sessions({first, second, third});
    ASSERT_EQ(sessions.size(), 1u);
    const SessionResult& s = sessions[0];
    // The first folder that is not empty wins, so the third candidate's "/w/other" is not taken.
    // The last timestamp is the greatest of all, even though its message has the lowest score.
    EXPECT_EQ(s.cwd, "/w/app");
    EXPECT_EQ(s.title, "The title");
    EXPECT_EQ(s.last_timestamp, "2024-04-01T00:00:00");
    EXPECT_EQ(s.source_path, "/first.jsonl");  // the first candidate, not the best snippet's
    EXPECT_EQ(s.source_line, 7);
    EXPECT_EQ(s.matched_terms, (Tokens{"alpha", "beta", "zeta"}));
    EXPECT_EQ(s.best_snippets[0].message_id, "m2");
    EXPECT_EQ(s.best_snippets[0].score, 99.1235);
    EXPECT_EQ(s.best_snippets[0].source_path, "/second.jsonl");
    // Three messages add 1.05, below the cap, and three distinct terms add 36: 136.173456, rounded
    // to 136.1735.
    EXPECT_EQ(s.score, round_score(99.123456 + 0.35 * 3 + 12.0 * 3));
    EXPECT_TRUE(s.actions.empty());
}

TEST(SortedSessions, CoverageBeatsScoreAndTiesKeepFirstOccurrence) {
    const Tokens tokens{"alpha", "beta"};
    std::vector<MessageCandidate> candidates = {
        candidate("high", "h", 300.0, {"alpha"}),
        candidate("tie1", "t1", 100.0, {"alpha", "beta"}),
        candidate("tie2", "t2", 100.0, {"alpha", "beta"}),
        candidate("best", "b", 150.0, {"beta", "alpha"}),
        candidate("none", "n", 400.0, {}),
    };
    // The number of query tokens covered comes first, then the score, then the first occurrence.
    // "none" has the highest score, 400.35, but covers nothing and ends last; "high" with 312.35
    // covers one token and stays behind "tie1" and "tie2" with 124.35.
    const auto sessions = sorted_sessions(candidates, tokens);
    std::vector<std::string> order;
    for (const auto& s : sessions) order.push_back(s.session_id);
    EXPECT_EQ(order, (std::vector<std::string>{"best", "tie1", "tie2", "high", "none"}));
}

TEST(SessionsNeedFallback, StopOnlyWithEnoughSessionsAndFullCoverageUpFront) {
    auto session = [](Tokens terms) {
        SessionResult s;
        s.matched_terms = std::move(terms);
        return s;
    };
    const Tokens tokens{"fix", "fix", "bug"};  // two distinct tokens
    const auto full = session({"bug", "fix"});
    const auto part = session({"fix"});
    EXPECT_TRUE(sessions_need_fallback({}, tokens, 1));
    EXPECT_TRUE(sessions_need_fallback({full}, tokens, 2));
    // One session with full coverage among the first two is enough; the other may cover less. In
    // the next case the full one stands second and a limit of 1 leaves it out, so the search must
    // go on.
    EXPECT_FALSE(sessions_need_fallback({full, part}, tokens, 2));
    EXPECT_TRUE(sessions_need_fallback({part, full}, tokens, 1));  // only the first `limit` count
    EXPECT_FALSE(sessions_need_fallback({full}, {"fix", "fix"}, 1));
    EXPECT_EQ(token_coverage(full), 2u);
}
