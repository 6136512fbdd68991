// The staged session search on small indexes built through ThreadStore.

#include "search/session_search.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "../support/temp_dir.hpp"
#include "models/thread_message.hpp"
#include "search/full_text_rows.hpp"
#include "store/thread_store.hpp"

using namespace wendlow::store;
using namespace wendlow::models;
using namespace wendlow::json;
using namespace wendlow::search;
using namespace wendlow::sqlite;
using wendlow::models::ThreadMessage;
using Tokens = std::vector<std::string>;

namespace {

// Every timestamp in these tests is old, so no recency boost enters a score
// unless a test asks for it.
std::optional<double> fixed_epoch(const wendlow::dates::CivilTime& t) {
    // Month and day are ignored, so all times within one year are the same moment to the recency
    // boost. Ordering by timestamp does not go through this function.
    return static_cast<double>(t.year) * 366.0 * 86400.0;  // monotone is enough here
}
// The present is set to the year 3000 on the scale of fixed_epoch, some 980 years after most of
// the messages. As the clock is passed in, no score depends on the day the tests run.
const RecencyClock OLD_CLOCK{3000.0 * 366.0 * 86400.0, &fixed_epoch};

// The tests fill this by position, from the left, so the order of the members matters: a message
// that needs a folder has to give its timestamp first. Changing the order would put values into
// the wrong fields without a compile error, as all are strings.
struct Msg {
    std::string thread;
    std::string id;
    std::string text;
    std::string timestamp = "2020-01-01T00:00:00";
    std::string cwd = "";
    std::string title = "";
    std::string source = "codex";
    std::string role = "user";
};

// Each test gets its own folder and an empty store. SetUp opens the store after the members exist,
// and TearDown closes it before temp_ is destroyed.
class SessionSearchTest : public ::testing::Test {
protected:
    void SetUp() override { store_ = std::make_unique<ThreadStore>(dir_ + "/index.sqlite"); }
    void TearDown() override { store_.reset(); }

    void add(const std::vector<Msg>& messages) {
        std::vector<ThreadMessage> records;
        for (const Msg& m : messages) {
            // The line is the message's place in this call, counted from 1: the record is built
            // before push_back adds it, so size() is still the number of earlier ones. All
            // messages of a thread share one path.
            records.push_back(ThreadMessage{.source = m.source,
                                            .thread_id = m.thread,
                                            .message_id = m.id,
                                            .path = "/t/" + m.thread + ".jsonl",
                                            .line = static_cast<std::int64_t>(records.size() + 1),
                                            .timestamp = m.timestamp,
                                            .role = m.role,
                                            .cwd = m.cwd,
                                            .title = m.title,
                                            .text = m.text});
        }
        store_->add_messages(records);
    }

    // Runs the whole staged search with the fixed clock. Empty source and cwd mean no filter.
    std::vector<SessionResult> search(const std::string& query, std::int64_t limit = 10,
                                      const std::string& source = "", const std::string& cwd = "") {
        return search_sessions(store_->conn(), query, limit, source, cwd, OLD_CLOCK);
    }

    // Keeps the order of the results, so comparing these lists also checks the ranking.
    static std::vector<std::string> ids(const std::vector<SessionResult>& results) {
        std::vector<std::string> out;
        for (const auto& r : results) out.push_back(r.session_id);
        return out;
    }
    // Gives the stage that found each of the best snippets, in the order the snippets have. This
    // is how the tests see which stages ran and which of them a message was credited to.
    static std::vector<std::string> stages(const SessionResult& result) {
        std::vector<std::string> out;
        for (const auto& s : result.best_snippets) out.push_back(s.match_type);
        return out;
    }

    // temp_ must stay above dir_, which is initialised from it.
    const wendlow::testing::TempDir temp_{"search"};
    const std::string dir_ = temp_.path();
    std::unique_ptr<ThreadStore> store_;
};

}  // namespace

TEST_F(SessionSearchTest, NoTokensOrNoLimitGiveNothingWithoutTouchingTheDatabase) {
    // The message does hold "2", "7" and "step", so the empty results come from the rules and not
    // from missing data: lone digits give no token, and a limit of zero or less asks for nothing.
    add({{"s1", "m1", "step 2 of 7 !!!"}});
    EXPECT_TRUE(search("2 7").empty());
    EXPECT_TRUE(search("!!!").empty());
    EXPECT_TRUE(search("step", 0).empty());
    EXPECT_TRUE(search("step", -3).empty());
    // Even a closed connection is not touched.
    store_->conn().close();
    EXPECT_TRUE(search("2 7").empty());
}

TEST_F(SessionSearchTest, ExactStageAloneAnswersWhenEnoughSessionsCoverEveryToken) {
    add({{"s1", "m1", "alpha beta here"},
         {"s2", "m2", "alphabet soup with beta"},  // prefix-only for alpha
         {"s3", "m3", "only alpha"}});             // any-only
    // With a limit of 1 the exact stage has found enough sessions, and s1 covers both tokens, so
    // no later stage runs and s2 and s3 never become candidates. The next test finds them in
    // nearly the same messages with the usual limit of 10.
    const auto results = search("alpha beta", 1);
    ASSERT_EQ(ids(results), std::vector<std::string>{"s1"});
    EXPECT_EQ(stages(results[0]), std::vector<std::string>{"exact"});
    EXPECT_EQ(results[0].matched_terms, (Tokens{"alpha", "beta"}));
    EXPECT_EQ(results[0].best_snippets[0].snippet, "[alpha] [beta] here");
}

TEST_F(SessionSearchTest, LaterStagesAddCandidatesWhenTooFewSessionsWereFound) {
    add({{"s1", "m1", "alpha beta here"},
         {"s2", "m2", "alphabet soup with beta"},
         {"s3", "m3", "only alpha"},
         {"s4", "m4", "nothing relevant"}});
    // Exact finds one session, fewer than ten, so prefix runs and then any. The fuzzy scan stays
    // out because the index did find something, and s4 holds neither word.
    const auto results = search("alpha beta");
    // s2 covers both terms through the prefix stage ("alphabet" contains
    // "alpha"); s3 only came with the any stage and covers one.
    ASSERT_EQ(ids(results), (std::vector<std::string>{"s1", "s2", "s3"}));
    EXPECT_EQ(stages(results[0]), std::vector<std::string>{"exact"});
    EXPECT_EQ(stages(results[1]), std::vector<std::string>{"prefix"});
    EXPECT_EQ(stages(results[2]), std::vector<std::string>{"any"});
    EXPECT_EQ(results[2].matched_terms, Tokens{"alpha"});
}

TEST_F(SessionSearchTest, MessageFoundByTwoStagesCountsOnceWithItsFirstStage) {
    add({{"s1", "m1", "deploy script"}, {"s1", "m2", "deployment notes"}});
    // The single token is covered after the exact stage, but one session is fewer than the ten
    // asked for, so the prefix stage runs as well and meets m1 again.
    const auto results = search("deploy");
    ASSERT_EQ(results.size(), 1u);
    // m1 came with exact and again with prefix; m2 only with prefix.
    EXPECT_EQ(stages(results[0]), (std::vector<std::string>{"exact", "prefix"}));
    EXPECT_EQ(results[0].best_snippets[0].message_id, "m1");
}

TEST_F(SessionSearchTest, SameMessageIdStoredTwiceInOneSessionCountsOnce) {
    // The same message kept in two files: two rows, one message.
    std::vector<ThreadMessage> records;
    // The two records differ in their path alone. Candidates are told apart by message id within a
    // session, so the second row must add neither a snippet nor to the score.
    for (int i = 0; i < 2; ++i) {
        records.push_back(ThreadMessage{.source = "codex",
                                        .thread_id = "s1",
                                        .message_id = "m1",
                                        .path = "/t/copy" + std::to_string(i) + ".jsonl",
                                        .line = 1,
                                        .timestamp = "2020-01-01T00:00:00",
                                        .role = "user",
                                        .cwd = "",
                                        .title = "",
                                        .text = "duplicated gizmo"});
    }
    store_->add_messages(records);
    const auto results = search("gizmo");
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].best_snippets.size(), 1u);
}

TEST_F(SessionSearchTest, FuzzyScanRunsOnlyWhenTheIndexFoundNothing) {
    add({{"s1", "m1", "the database migration failed", "2020-01-02T00:00:00"},
         {"s2", "m2", "another databse typo", "2020-01-01T00:00:00"},
         {"s3", "m3", "unrelated words"}});
    // The misspelt word is in no message, neither whole nor as the beginning of a word, so all
    // index stages come back empty and the fuzzy scan may run.
    const auto fuzzy = search("databsae");
    // Both messages match the one token and get the same score, so the newer one, of 2 January,
    // puts s1 first.
    ASSERT_EQ(ids(fuzzy), (std::vector<std::string>{"s1", "s2"}));
    EXPECT_EQ(stages(fuzzy[0]), std::vector<std::string>{"fuzzy"});
    // 35 + 20 x share; a plain snippet with the word found marked; session
    // adds 0.35 and 12 for the term, which is named as the message has it.
    EXPECT_EQ(fuzzy[0].best_snippets[0].score, 55.0);
    EXPECT_EQ(fuzzy[0].best_snippets[0].snippet, "the [database] migration failed");
    // One message and one term: 55 + 0.35 + 12.
    EXPECT_DOUBLE_EQ(fuzzy[0].score, 67.35);
    EXPECT_EQ(fuzzy[0].matched_terms, Tokens{"database"});
    EXPECT_EQ(fuzzy[1].best_snippets[0].snippet, "another [databse] typo");
    EXPECT_EQ(fuzzy[1].matched_terms, Tokens{"databse"});

    // One session found by the index, fewer than the limit: no fuzzy scan.
    const auto exact = search("databse");
    ASSERT_EQ(ids(exact), std::vector<std::string>{"s2"});
    EXPECT_EQ(stages(exact[0]), std::vector<std::string>{"exact"});
}

TEST_F(SessionSearchTest, FuzzyScanNeedsHalfTheTokensAndReadsNewestFirst) {
    // None of the misspelt words used below is a word in these messages or begins one, so every
    // search in this test ends in the fuzzy scan.
    add({{"old", "m1", "kubernetes deployment", "2020-01-01T00:00:00"},
         {"new", "m2", "kubernetes cluster", "2020-06-01T00:00:00"},
         {"half", "m3", "kubernetis", "2020-03-01T00:00:00"}});
    // kubernetis/clustr/deploymnt: nothing in the index; fuzzy matches.
    const auto results = search("kubernets clustr zzzz zzzz");
    // share: new 2/4, old 1/4 (dropped), half 1/4 (dropped)
    ASSERT_EQ(ids(results), std::vector<std::string>{"new"});
    // The repeated "zzzz" counts twice, so the share is 2 of 4 and the score 35 + 20 x 0.5.
    // Counting distinct tokens would make it 2 of 3 and give about 48.3. Exactly half is still
    // enough to be kept.
    EXPECT_EQ(results[0].best_snippets[0].score, 45.0);
    // With an equal score, newer messages come first among equal sessions.
    const auto both = search("kubernets");
    // With one token each message has a share of 1 and the same score, so the dates alone decide:
    // June, March, January.
    EXPECT_EQ(ids(both), (std::vector<std::string>{"new", "half", "old"}));
}

TEST_F(SessionSearchTest, ScoreIsBasePlusCappedRelevancePlusBoosts) {
    // The two filler messages are needed for the relevance part. FTS5's bm25 gives next to no
    // weight to a word found in at least half of the rows, so with s1 alone the rank would be
    // almost zero.
    add({{"s1", "m1", "red fast car", "2020-01-01T00:00:00", "/w/red", "Car notes"},
         {"s2", "m2", "filler text one"},
         {"s3", "m3", "filler text two"}});
    const Tokens tokens{"red", "car"};
    // Calls a single stage directly, so the score is that of the message alone, without what a
    // session adds for its number of messages and terms.
    const auto candidates = search_message_candidates(store_->conn(), "red AND car", tokens, "", "",
                                                      STAGE_EXACT, EXACT_BASE_SCORE, 100, OLD_CLOCK);
    ASSERT_EQ(candidates.size(), 1u);
    const MessageCandidate& c = candidates[0];
    ASSERT_TRUE(c.rank.has_value());
    // bm25 is negative, and lower is better, so the sign is turned before the value is held
    // between 0 and 25. A rank of -1.2 would give 6, and one of -6 would give 25 instead of 30.
    const double relevance = std::min(25.0, std::max(0.0, -5.0 * *c.rank));
    // Project: red in the cwd and car in the title give 8. Span over "Car notes
    // /w/red red fast car": red is word 4, the next car word 7, slack 2: 18.
    EXPECT_DOUBLE_EQ(c.score, 100.0 + relevance + 8.0 + 18.0);
    EXPECT_EQ(c.matched_terms, tokens);
    EXPECT_EQ(c.stage, "exact");
}

TEST_F(SessionSearchTest, SourceAndRoleColumnsMatchWithoutGivingMatchedTerms) {
    add({{"s1", "m1", "hello world", "2020-01-01T00:00:00", "", "", "claude"}});
    // The word stands in the source column alone. The index finds the message through it, but
    // terms are credited from elsewhere, so the match counts for no token.
    const auto results = search("claude");
    ASSERT_EQ(results.size(), 1u);
    EXPECT_TRUE(results[0].matched_terms.empty());
    // The session adds 0.35 for its one message and no 12, as there is no matched term. Both
    // scores were rounded to four decimals, hence the tolerance.
    EXPECT_NEAR(results[0].score, results[0].best_snippets[0].score + 0.35, 1e-4);
    // The match lies outside the text: the snippet is the text's beginning.
    EXPECT_EQ(results[0].best_snippets[0].snippet, "hello world");
}

TEST_F(SessionSearchTest, UnderscoreTokensMatchAdjacentWordsButEarnCreditOnlyForTheWholeWord) {
    // The index cuts "foo_bar" into foo and bar, so a query for it also finds "foo bar". The
    // credit for a term looks for the token as a whole word and keeps the two cases apart.
    add({{"split", "m1", "foo bar baz"}, {"whole", "m2", "call foo_bar now"}, {"other", "m3", "just baz"}});
    const auto results = search("foo_bar");
    // "whole" covers the one token and "split" covers none. Coverage goes before score, so this
    // order holds whatever ranks bm25 gives.
    ASSERT_EQ(ids(results), (std::vector<std::string>{"whole", "split"}));
    EXPECT_EQ(results[0].matched_terms, Tokens{"foo_bar"});
    EXPECT_TRUE(results[1].matched_terms.empty());
    // A token of underscores alone finds nothing in the index; the any stage
    // still finds the other token's messages.
    const auto underscores = search("__ baz");
    ASSERT_EQ(underscores.size(), 2u);
    // "whole" has no "baz" and must be missing. Which of the other two comes first is left open,
    // and both must have come from the any stage, since exact and prefix demand every token.
    for (const auto& r : underscores) {
        EXPECT_NE(r.session_id, "whole");
        EXPECT_EQ(stages(r), std::vector<std::string>{"any"});
    }
}

TEST_F(SessionSearchTest, OperatorWordsAreOrdinaryTerms) {
    add({{"s1", "m1", "cats and dogs"}, {"s2", "m2", "cats dogs"}});
    // Read as an operator, "and" would ask for cats and dogs alone, and both messages would match
    // equally. As a term it is missing from s2, which can then come just from the any stage and
    // covers two tokens of three.
    const auto results = search("cats and dogs");
    ASSERT_EQ(ids(results), (std::vector<std::string>{"s1", "s2"}));
    EXPECT_EQ(results[0].matched_terms, (Tokens{"and", "cats", "dogs"}));
    EXPECT_EQ(stages(results[0]), std::vector<std::string>{"exact"});
}

TEST_F(SessionSearchTest, LastTimestampIsTheLatestMatchingMessage) {
    // m3 is the newest message of the session but lacks the word. The time of a result is taken
    // from the candidates found, so it may lie before the end of the session.
    add({{"s1", "m1", "needle here", "2024-01-01T00:00:00"},
         {"s1", "m2", "needle again", "2024-02-01T00:00:00"},
         {"s1", "m3", "no match, latest", "2024-12-01T00:00:00"}});
    const auto results = search("needle");
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].last_timestamp, "2024-02-01T00:00:00");
}

TEST_F(SessionSearchTest, SourceFilterKeepsOneSource) {
    add({{"s1", "m1", "shared word", "2020-01-01T00:00:00", "", "", "codex"},
         {"s2", "m2", "shared word", "2020-01-01T00:00:00", "", "", "claude"}});
    EXPECT_EQ(ids(search("shared", 10, "claude")), std::vector<std::string>{"s2"});
    // Finding nothing in the index is also the condition for the fuzzy scan, so an empty result
    // here needs the filter in both places.
    EXPECT_EQ(search("shared", 10, "pi").size(), 0u);
    EXPECT_EQ(search("shraed", 10, "claude").size(), 1u);  // fuzzy honours it too
}

TEST_F(SessionSearchTest, CwdFilterKeepsTheFolderAndWhatLiesBelowIt) {
    add({{"app", "m1", "word", "2020-01-01T00:00:00", "/w/app"},
         {"api", "m2", "word", "2020-01-01T00:00:00", "/w/app/api"},
         {"apple", "m3", "word", "2020-01-01T00:00:00", "/w/apple"},
         {"slash", "m4", "word", "2020-01-01T00:00:00", "/w/app/"},
         {"upper", "m5", "word", "2020-01-01T00:00:00", "/W/APP/x"},
         {"none", "m6", "word", "2020-01-01T00:00:00", ""}});
    // All six messages have the same text and time, so the order of the results is not the point
    // here; sorting the ids makes the comparison independent of it.
    auto sorted_ids = [&](const std::string& query, const std::string& cwd) {
        auto out = ids(search(query, 10, "", cwd));
        std::sort(out.begin(), out.end());
        return out;
    };
    // LIKE compares ASCII letters without regard to case.
    EXPECT_EQ(sorted_ids("word", "/w/app"), (std::vector<std::string>{"api", "app", "slash", "upper"}));
    // With the trailing slash the exact comparison is with "/w/app/", so the folder stored as
    // "/w/app" drops out. "slash" stays, and would do so by the pattern too, as % also matches
    // nothing at all.
    EXPECT_EQ(sorted_ids("word", "/w/app/"), (std::vector<std::string>{"api", "slash", "upper"}));
    // The misspelt word leads to the fuzzy scan, which must choose the same folders as the index
    // stages do.
    EXPECT_EQ(sorted_ids("wrod", "/w/app"), (std::vector<std::string>{"api", "app", "slash", "upper"}));
}

TEST_F(SessionSearchTest, CwdFilterWildcardCharactersInTheFolderNameMatchOnlyThemselves) {
    // In LIKE, _ stands for any one character and % for any run of them. Without escaping,
    // "/w/my_app" would also take "/w/myXapp/src", and "/w/100%" would take "/w/100abc/a".
    add({{"mine", "m1", "word", "2020-01-01T00:00:00", "/w/my_app/src"},
         {"other", "m2", "word", "2020-01-01T00:00:00", "/w/myXapp/src"},
         {"pct", "m3", "word", "2020-01-01T00:00:00", "/w/100%/a"},
         {"pct2", "m4", "word", "2020-01-01T00:00:00", "/w/100abc/a"}});
    EXPECT_EQ(ids(search("word", 10, "", "/w/my_app")), std::vector<std::string>{"mine"});
    EXPECT_EQ(ids(search("wrod", 10, "", "/w/my_app")), std::vector<std::string>{"mine"});
    EXPECT_EQ(ids(search("word", 10, "", "/w/100%")), std::vector<std::string>{"pct"});
}

TEST_F(SessionSearchTest, LimitCutsTheOrderedSessions) {
    std::vector<Msg> messages;
    // All fifteen messages have the id "m" but belong to different sessions. Repeats are dropped
    // within a session, so none of these may be lost.
    for (int i = 0; i < 15; ++i) messages.push_back({"s" + std::to_string(i), "m", "common term"});
    add(messages);
    EXPECT_EQ(search("common").size(), 10u);
    EXPECT_EQ(search("common", 3).size(), 3u);
    // A limit above the number of sessions gives all of them and is no error.
    EXPECT_EQ(search("common", 100).size(), 15u);
}

TEST_F(SessionSearchTest, OlderMessageLevelSearchReturnsRowsWithSnippetAndRank) {
    add({{"s1", "m1", "alpha beta", "2020-01-01T00:00:00", "", "", "codex"},
         {"s2", "m2", "alpha", "2020-01-01T00:00:00", "", "", "claude"}});
    // This search returns single messages, so the limit and the counts below are of messages, not
    // of sessions.
    const auto hits = search_messages(*store_, "alpha");
    ASSERT_EQ(hits.size(), 2u);
    // The rank is the bare bm25 value, negative for a match. "alpha" is in both rows, which makes
    // its weight tiny, but it still stays below zero.
    EXPECT_LT(hits[0].rank, 0.0);
    EXPECT_EQ(hits[0].snippet.find("[alpha]") != std::string::npos, true);
    EXPECT_EQ(search_messages(*store_, "alpha", 10, "claude").size(), 1u);
    EXPECT_EQ(search_messages(*store_, "alpha", 1).size(), 1u);
    EXPECT_TRUE(search_messages(*store_, "!!!").empty());
    // RawFts::Yes hands the text to FTS5 as it stands, so NOT works as an operator and leaves m2
    // alone. Without it the query is cut into tokens first, which is why "!!!" above gives nothing
    // instead of a syntax error.
    EXPECT_EQ(search_messages(*store_, "alpha NOT beta", 10, "", RawFts::Yes).size(), 1u);
    // A raw query can be malformed, and the open bracket must reach the caller as an exception,
    // not as an empty result.
    EXPECT_THROW(search_messages(*store_, "alpha AND (", 10, "", RawFts::Yes), DatabaseError);
}

// The two-pass reader must give exactly the rows of the single statement it
// stands for, ties at the row limit included.
TEST_F(SessionSearchTest, FullTextReaderMatchesTheSingleStatementItReplaces) {
    // Many equal texts give equal bm25 ranks, so the timestamp decides at the cut.
    std::vector<Msg> messages;
    const char* texts[] = {"alpha beta", "alpha", "alpha alpha beta gamma", "beta gamma", "alpha gamma"};
    // Each of the five texts goes to twelve messages, with threads, days, sources and folders
    // spread over them in other rhythms, so that equal texts differ in the fields that break ties.
    for (int i = 0; i < 60; ++i) {
        Msg m{"s" + std::to_string(i % 7), "m" + std::to_string(i), texts[i % 5]};
        // The day is padded to two digits because timestamps are compared as text: i = 8 gives
        // "09" and i = 9 gives "10". Unpadded, "9" would sort after "10".
        m.timestamp =
            "2020-01-" + std::string(i % 28 < 9 ? "0" : "") + std::to_string(i % 28 + 1) + "T00:00:00";
        m.source = i % 3 ? "codex" : "claude";
        m.cwd = i % 2 ? "/w/app" : "/w/other";
        messages.push_back(m);
    }
    add(messages);
    // The plain form of the search: one statement ranks, orders and cuts. Ties go to the newer
    // message and then to the smaller id, which leaves no order open, so two correct readers must
    // agree row by row. With an empty ?3 the source condition is true for every row.
    const std::string reference_sql =
        std::string(
            "select messages.id, snippet(messages_fts, 0, '[', ']', '...', 32), bm25(messages_fts) as rank "
            "from messages_fts join messages on messages.id = messages_fts.rowid "
            "where messages_fts match ?1") +
        " and (?3 = '' or messages.source = ?3)" +
        " order by rank, messages.timestamp desc, messages.id limit ?2";
    for (const std::string query : {"alpha", "alpha OR gamma", "alph* AND beta", "gamma"}) {
        for (const std::string source : {"", "claude"}) {
            // Limits of 1 and 5 cut inside a group of twelve equal texts, where the timestamp has
            // to decide who stays. 100 is more than the sixty messages, so nothing is cut off.
            for (std::int64_t limit : {1, 5, 13, 100}) {
                Statement reference(store_->conn(), reference_sql);
                reference.bind(1, std::string_view(query));
                reference.bind(2, limit);
                reference.bind(3, std::string_view(source));
                std::vector<std::tuple<std::int64_t, std::string, double>> expected;
                while (reference.step())
                    expected.emplace_back(reference.integer(0), reference.text(1), reference.real(2));
                // A new reader for each limit, so nothing kept from an earlier query can influence
                // the result. The 32 is the snippet length, the same as in the reference
                // statement.
                FullTextReader reader(store_->conn(), source, "", 32);
                std::vector<std::tuple<std::int64_t, std::string, double>> actual;
                for (const auto& row : reader.rows(query, limit))
                    actual.emplace_back(row.row.id, row.snippet, row.rank);
                // Ids, snippets and ranks are compared in order, and the ranks exactly: both sides
                // must take the same bm25 value over the same table.
                EXPECT_EQ(actual, expected) << query << " / " << source << " / " << limit;
            }
        }
    }
}

// The any-term stage may skip ranking rows that hold only common terms; the
// rows it returns must still be exactly those of the plain ranking.
TEST_F(SessionSearchTest, AnyTermRankingThatSkipsCommonOnlyRowsKeepsTheExactResult) {
    // In 400 messages "common" stands in 342, "middle" in 114 and "rare" in 37. A word in more
    // than half of the rows gets almost no weight from bm25, so rows holding just such words rank
    // behind the rest, and that is what makes skipping them possible.
    std::vector<Msg> messages;
    for (int i = 0; i < 400; ++i) {
        std::string text = "common words here";
        if (i % 13 == 0) text += " rare";
        if (i % 29 == 0) text += " rare rare scarce";
        if (i % 3 == 0) text += " middle";
        // This assigns where the lines above append, so it has to come last: message 91, a
        // multiple of 13 and of 7, loses "rare" again and holds "scarce" alone. These 58 messages
        // are the ones without the common words.
        if (i % 7 == 0) text = "scarce";
        Msg m{"s" + std::to_string(i % 40), "m" + std::to_string(i), text};
        m.timestamp =
            "2020-02-" + std::string(i % 28 < 9 ? "0" : "") + std::to_string(i % 28 + 1) + "T00:00:00";
        m.source = i % 4 ? "codex" : "claude";
        messages.push_back(m);
    }
    add(messages);
    // Ranks all matching rows without any shortcut. The tie rules are those of the reader, since
    // the many rows with the same text depend on them.
    const std::string reference_sql =
        "select messages.id, bm25(messages_fts) as rank from messages_fts join messages on messages.id = "
        "messages_fts.rowid where messages_fts match ?1 and (?3 = '' or messages.source = ?3) "
        "order by rank, messages.timestamp desc, messages.id limit ?2";
    // The lists cover the ways in which skipping could go wrong: a repeated token, several rare
    // ones, a "middle" word that is fairly frequent itself, a word found nowhere, so that all rows
    // must come from the common one, and a list without a common word, where there is nothing to
    // skip.
    const std::vector<Tokens> queries = {{"rare", "common"},
                                         {"rare", "rare", "common", "words"},
                                         {"scarce", "rare", "middle", "common"},
                                         {"middle", "common"},
                                         {"nothing", "common"},
                                         {"rare", "scarce"}};
    for (const Tokens& terms : queries) {
        // The query text and the list given to rows() below come from the same tokens; the reader
        // needs both to tell which terms are common.
        const std::string query = make_fts_query_from_tokens(terms, FtsOperator::Or, PrefixTerms::No);
        for (const std::string source : {"", "claude"}) {
            // The limit decides whether skipping is allowed. For "rare" with "common" and no
            // source, 37 rows hold "rare": they can fill a limit of 20, but with 100 the other 63
            // must come from rows that hold just "common".
            for (std::int64_t limit : {1, 5, 20, 100}) {
                Statement reference(store_->conn(), reference_sql);
                reference.bind(1, std::string_view(query));
                reference.bind(2, limit);
                reference.bind(3, std::string_view(source));
                std::vector<std::pair<std::int64_t, double>> expected;
                while (reference.step()) expected.emplace_back(reference.integer(0), reference.real(1));
                FullTextReader reader(store_->conn(), source, "", 32);
                std::vector<std::pair<std::int64_t, double>> actual;
                // The third argument is what sets this apart from the test before: with the terms
                // known, the reader may leave common-only rows unranked.
                for (const auto& row : reader.rows(query, limit, terms))
                    actual.emplace_back(row.row.id, row.rank);
                // The ranks must be equal to the last bit. bm25 depends on how many rows hold each
                // term in the whole table, so leaving rows out must not change the value of those
                // that remain.
                EXPECT_EQ(actual, expected) << query << " / " << source << " / " << limit;
            }
        }
    }
}
