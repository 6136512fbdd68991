// The relevance ranking: stop words, word forms, the session score, and the
// search on small indexes, with and without the term index; and the staged
// ranking through the ranking entry, which must be the staged search itself.

#include "search/relevance_search.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "../support/temp_dir.hpp"
#include "models/thread_message.hpp"
#include "pick/search_worker.hpp"
#include "search/ranking.hpp"
#include "search/session_search.hpp"
#include "search/stop_words.hpp"
#include "search/word_forms.hpp"
#include "store/term_index.hpp"
#include "store/thread_store.hpp"

using namespace wendlow;
using namespace wendlow::search;

namespace {

// Counts each year as 366 days and ignores month, day and time, so the result does not depend on
// the machine's time zone and two times in one year are equal. 2020 gives 2020 * 366 * 86400 =
// 63,877,248,000. It is no real epoch; only differences on this same scale mean anything.
std::optional<double> fixed_epoch(const dates::CivilTime& t) {
    return static_cast<double>(t.year) * 366.0 * 86400.0;
}
// The first value is what fixed_epoch gives for the year 3000, so the two must keep the same
// scale. A message from 2020 lies 980 * 366 = 358,680 days before it, whatever day the tests run.
const RecencyClock OLD_CLOCK{3000.0 * 366.0 * 86400.0, &fixed_epoch};

bool has(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

}  // namespace

// "war", "die" and "son" are small words in German, French or Spanish but topics in English, so
// they must keep their weight in a question. The empty token is no stop word either.
TEST(StopWords, QuestionWordsOfEveryLanguageAreStopWordsAndTopicsAreNot) {
    struct Case {
        const char* token;
        bool stop;
    };
    const Case cases[] = {
        {"when", true},   {"did", true},        {"the", true},     {"we", true},     {"wann", true},
        {"haben", true},  {"pourquoi", true},   {"nous", true},    {"cuando", true}, {"hicimos", true},
        {"quando", true}, {"fizemos", true},    {"когда", true},   {"мы", true},     {"什么", true},
        {"login", false}, {"flaky", false},     {"test", false},   {"war", false},   {"die", false},
        {"son", false},   {"migration", false}, {"ошибка", false}, {"", false},
    };
    // The token is streamed into the failure message, since one loop checks the whole table and
    // the line number alone would not tell the row.
    for (const Case& c : cases) EXPECT_EQ(is_stop_word(c.token), c.stop) << c.token;
}

TEST(WordForms, FormsShareTheStemAndUnrelatedWordsWithThePrefixAreNotForms) {
    struct Case {
        const char* word;
        std::vector<std::string> in;
        std::vector<std::string> out;
    };
    // In each row `in` must be among the forms and `out` must not, although it begins with the
    // same letters: "fixed" gives "fixes" but not "fixture". The forms therefore cannot come from
    // a plain prefix match.
    const std::vector<Case> cases = {
        {"researching", {"research", "researched"}, {"researcher_x"}},
        {"fixed", {"fix", "fixes", "fixing"}, {"fixture", "fixtures"}},
        {"queries", {"query", "querying"}, {"queue"}},
        {"caching", {"cache", "cached", "caches"}, {"cachet"}},
        {"migration", {"migrate", "migrated", "migrating", "migrations"}, {"migraine"}},
        {"optimize", {"optimized", "optimizing", "optimization"}, {"optimum"}},
        {"optimization", {"optimize", "optimized", "optimizing"}, {"optimum"}},
        {"certificates", {"certificate", "certification"}, {"certain"}},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> forms = word_forms(c.word, StopWordLanguage::English);
        // Stops the test before front() is called on an empty list. The word itself has to come
        // first, and the list stays within MAX_WORD_FORMS even for words with many endings.
        ASSERT_FALSE(forms.empty());
        EXPECT_EQ(forms.front(), c.word);
        EXPECT_LE(forms.size(), MAX_WORD_FORMS);
        for (const std::string& f : c.in) EXPECT_TRUE(has(forms, f)) << c.word << " lacks " << f;
        for (const std::string& f : c.out) EXPECT_FALSE(has(forms, f)) << c.word << " has " << f;
    }
    // Names and numbers stand only for themselves.
    for (const char* word : {"v2", "user_id", "ab", "abc123"})
        EXPECT_EQ(word_forms(word, StopWordLanguage::English), std::vector<std::string>{word});
    // A Russian word gets its Russian forms even when English is passed, so the language argument
    // does not shut out words in Cyrillic.
    EXPECT_TRUE(has(word_forms("ошибки", StopWordLanguage::English), "ошибка"));
}

TEST(WordForms, TheQuestionsLanguageIsTheOneOfMostOfItsStopWords) {
    EXPECT_EQ(question_language(tokenize_query("when did we fix the login")), StopWordLanguage::English);
    EXPECT_EQ(question_language(tokenize_query("wann haben wir den login repariert")),
              StopWordLanguage::German);
    EXPECT_EQ(question_language(tokenize_query("pourquoi nous avons les tests")), StopWordLanguage::French);
    // With no stop word to decide by, the answer is English.
    EXPECT_EQ(question_language(tokenize_query("login crash")), StopWordLanguage::English);
}

// `words` keeps each distinct word of the question, and `ranking_words` holds indexes into it, not
// the words themselves. Here seven words shrink to six because the second "when" is dropped
// without regard to case, and of those six only "fix" and "login" rank.
TEST(WordForms, StopWordsDoNotRankUnlessTheQuestionHasNothingElse) {
    const Question q = read_question(tokenize_query("When did we fix the login, when?"));
    std::vector<std::string> ranking;
    for (std::size_t i : q.ranking_words) ranking.push_back(q.words[i].token);
    EXPECT_EQ(ranking, (std::vector<std::string>{"fix", "login"}));
    EXPECT_EQ(q.words.size(), 6u);  // "when" once

    // All three words are stop words, so leaving them out would leave nothing to rank by; all
    // three then rank.
    const Question only = read_question(tokenize_query("what was it"));
    EXPECT_EQ(only.ranking_words.size(), 3u);
}

// The arguments are the scores of the session's messages, one value for each question word, and
// the share of the words covered: {2.0, 0.0} has one word of two, hence 0.5. In the second check
// the session with the weaker messages, 4.0 and 3.0 against 6.0, wins because it covers both
// words.
TEST(SessionRelevance, LengthAddsNothingAndCoverageWeighs) {
    // Ten equal messages score as one.
    EXPECT_EQ(session_relevance({5.0}, {2.0, 0.0}, 0.5),
              session_relevance(std::vector<double>(10, 5.0), {2.0, 0.0}, 0.5));
    // Holding every word between its messages beats holding one often.
    EXPECT_GT(session_relevance({4.0, 3.0}, {2.0, 2.0}, 1.0), session_relevance({6.0}, {3.0, 0.0}, 0.5));
    // A session without messages scores zero. A NaN, as from a mean over nothing, would fail this
    // comparison.
    EXPECT_DOUBLE_EQ(session_relevance({}, {}, 0.0), 0.0);
}

namespace {

// The defaults give messages the same time and folder, so sessions differ by their text unless a
// test says otherwise. `thread` is what the results return as session_id.
struct Msg {
    std::string thread;
    std::string text;
    std::string timestamp = "2020-01-01T00:00:00";
    std::string cwd = "/w/p";
};

// The parameter tells whether add() builds the term index. Each TEST_P of this fixture runs once
// with and once without it, so its expectations have to hold on both paths.
class RelevanceSearchTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { store_ = std::make_unique<store::ThreadStore>(dir_.path() + "/index.sqlite"); }
    // Closes the store while its directory still exists.
    void TearDown() override { store_.reset(); }

    // Numbers the messages from 1 on each call and uses the number for both message id and line,
    // so a test should pass its whole set in one call; a second call would start again at "m1".
    // Odd numbers become user messages, even ones assistant messages.
    void add(const std::vector<Msg>& messages) {
        std::vector<models::ThreadMessage> records;
        int n = 0;
        for (const Msg& m : messages) {
            ++n;
            records.push_back(models::ThreadMessage{.source = "codex",
                                                    .thread_id = m.thread,
                                                    .message_id = "m" + std::to_string(n),
                                                    .path = "/t/" + m.thread + ".jsonl",
                                                    .line = n,
                                                    .timestamp = m.timestamp,
                                                    .role = n % 2 ? "user" : "assistant",
                                                    .cwd = m.cwd,
                                                    .title = "",
                                                    .text = m.text});
        }
        store_->add_messages(records);
        // With the parameter, as a refresh leaves it: the term index built.
        if (GetParam()) {
            // The messages have to be stored before this point, because the rebuild indexes what
            // the store holds. It runs inside one explicit transaction, closed by the COMMIT
            // below.
            store_->conn().exec("BEGIN");
            store::rebuild_term_index(store_->conn(), 1);
            store_->conn().exec("COMMIT");
        }
    }

    // Uses the fixed clock, so that scores from two calls can be compared for exact equality.
    std::vector<models::SessionResult> relevance(const std::string& query, std::int64_t limit = 10) {
        return relevance_search_sessions(store_->conn(), query, limit, "", "", OLD_CLOCK);
    }

    // Declared before store_ so that it is created first and destroyed last: the database file
    // lies in this directory.
    const wendlow::testing::TempDir dir_{"relevance"};
    std::unique_ptr<store::ThreadStore> store_;
};

// Sessions that mislead the staged ranking: one holds the question's small
// words, one is long and holds a single word of it often, one holds the words
// in the very forms of the question but not all of them.
std::vector<Msg> misleading_home() {
    // For "When did we fix the flaky login?" the ranking words are fix, flaky and login. "answer"
    // holds all three, two of them only as "Fixed" and "logins"; "near" holds two in their exact
    // form; "long" holds just "login", but in 40 messages; "small-words" holds none.
    std::vector<Msg> m;
    m.push_back({"answer", "We were researching why the sign-in page broke."});
    m.push_back({"answer", "Fixed it: the flaky logins came from a stale cookie cache."});
    m.push_back({"answer", "Kept the cookie for a week."});
    for (int i = 0; i < 40; ++i)
        m.push_back({"long", "when did we run the login test again? did we, when we did the test, pass?"});
    m.push_back({"small-words", "when did we do that, and what did we do when we did it? when, when, when"});
    m.push_back({"near", "the login page is flaky"});
    m.push_back({"other", "Migrating the payment webhooks to the new queue."});
    m.push_back({"other", "The queue workers retried every webhook."});
    m.push_back({"third", "Rendered the thumbnails for the gallery in a worker."});
    return m;
}

}  // namespace

TEST_P(RelevanceSearchTest, QuestionsRankTheirSessionFirstWhereStopWordsFormsAndLengthMislead) {
    add(misleading_home());
    struct Case {
        const char* question;
        const char* first;
    };
    // Several rows match only through word forms: "retry" has to reach "retried", "migrating"
    // stands as it is, and "research" has to reach "researching" in a different message from the
    // one with "flaky logins".
    const Case cases[] = {
        {"When did we fix the flaky login?", "answer"},
        {"what was the research about the flaky logins", "answer"},
        {"how did we end up migrating webhooks to a queue", "other"},
        {"when did we retry the webhook", "other"},
        {"who rendered thumbnails", "third"},
        {"cookie caching", "answer"},
    };
    for (const Case& c : cases) {
        const std::vector<models::SessionResult> found = relevance(c.question);
        ASSERT_FALSE(found.empty()) << c.question;
        EXPECT_EQ(found.front().session_id, c.first) << c.question;
        EXPECT_FALSE(found.front().best_snippets.empty()) << c.question;
        // The match type tells which path found the session: "relevance" here, "fuzzy" when the
        // typo scan had to step in.
        EXPECT_EQ(found.front().best_snippets.front().match_type, "relevance");
    }
    // Snippets mark the forms found, and matched terms are the question's words.
    const models::SessionResult top = relevance("When did we fix the flaky login?").front();
    // The terms are reported as the question wrote them, "fix" and "login", though the messages
    // hold "Fixed" and "logins".
    EXPECT_EQ(top.matched_terms, (std::vector<std::string>{"fix", "flaky", "login"}));
    bool marked = false;
    // The brackets enclose the word as the message spells it, capital included. One marked snippet
    // is enough, since not every snippet of the session need hold this word.
    for (const auto& s : top.best_snippets) marked = marked || s.snippet.find("[Fixed]") != std::string::npos;
    EXPECT_TRUE(marked);
}

// All five words are stop words, so all five rank. "small-words" holds each of them in one
// message; "long" holds only "when", "did" and "we", and its 40 messages must not make up for
// "what" and "do".
TEST_P(RelevanceSearchTest, AQuestionOfStopWordsOnlyStillFindsItsSession) {
    add(misleading_home());
    const std::vector<models::SessionResult> found = relevance("what did we do when");
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found.front().session_id, "small-words");
}

// Session s gets s % 7 + 1 messages of nearly the same text, so many sessions score close together
// or alike. Session 8 holds "login test number 80 flaky" and "login test number 81 flaky fixed".
// Ties must be broken the same way for every limit, or the first results would change places.
TEST_P(RelevanceSearchTest, TheFirstResultsAreTheSameForEveryLimit) {
    std::vector<Msg> m = misleading_home();
    for (int s = 0; s < 60; ++s) {
        for (int i = 0; i <= s % 7; ++i)
            m.push_back({"s" + std::to_string(s), "login test number " + std::to_string(s * 10 + i) +
                                                      (s % 3 ? " flaky" : " stable") +
                                                      (i % 2 ? " fixed" : "")});
    }
    add(m);
    for (const char* q : {"when did we fix the flaky login test", "stable login", "the"}) {
        const std::vector<models::SessionResult> twenty = relevance(q, 20);
        for (std::int64_t limit : {1, 5}) {
            const std::vector<models::SessionResult> fewer = relevance(q, limit);
            // A query may find fewer sessions than the limit, so the expected size is capped by
            // what the search for twenty returned. The assertion also keeps the indexing below in
            // range.
            ASSERT_EQ(fewer.size(), std::min<std::size_t>(static_cast<std::size_t>(limit), twenty.size()))
                << q;
            for (std::size_t i = 0; i < fewer.size(); ++i) {
                EXPECT_EQ(fewer[i].result_id, twenty[i].result_id) << q << " at " << i;
                EXPECT_EQ(fewer[i].score, twenty[i].score) << q << " at " << i;
            }
        }
    }
}

// Both words are misspelled and neither begins an indexed word, so the word forms find nothing and
// the typo scan has to reach "thumbnails" and "gallery".
TEST_P(RelevanceSearchTest, AWordMissingFromTheIndexFallsBackToTheTypoScan) {
    add(misleading_home());
    const std::vector<models::SessionResult> found = relevance("thumbnials gallary");
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found.front().session_id, "third");
    EXPECT_EQ(found.front().best_snippets.front().match_type, "fuzzy");
}

TEST_P(RelevanceSearchTest, AWordCutShortStandsForTheWordsItBegins) {
    add(misleading_home());
    const std::vector<models::SessionResult> found = relevance("when did we see the thumbn for the gall");
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found.front().session_id, "third");
    // The terms come back sorted, not in question order: "thumbn" stands before "gall" in the
    // question. They also stay cut short instead of being replaced by the words they matched.
    EXPECT_EQ(found.front().matched_terms, (std::vector<std::string>{"gall", "thumbn"}));
}

// "zqxjkv" is the word that should rank, so the small words are set aside at first. Only when
// neither the index nor the typo scan finds it may they decide the order.
TEST_P(RelevanceSearchTest, WhenNoOtherWordIsFoundEvenWithATypoTheSmallWordsRank) {
    add(misleading_home());
    const std::vector<models::SessionResult> found = relevance("what did we do with zqxjkv");
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found.front().session_id, "small-words");
}

TEST_P(RelevanceSearchTest, QuestionsInOtherLanguagesFindTheirWordForms) {
    std::vector<Msg> m = misleading_home();
    m.push_back({"ru", "Исправил ошибки входа: кеш сессий устарел."});
    m.push_back({"de", "Die Anmeldung wurde repariert, der Zwischenspeicher war alt."});
    add(m);
    struct Case {
        const char* question;
        const char* first;
    };
    // The Russian question needs word forms: "исправили" has to find "Исправил" and "ошибку" has
    // to find "ошибки". The German one finds "Anmeldung" and "repariert" as they are written.
    for (const Case& c : {Case{"когда мы исправили ошибку входа?", "ru"},
                          Case{"wann haben wir die Anmeldung repariert?", "de"}}) {
        const std::vector<models::SessionResult> found = relevance(c.question);
        ASSERT_FALSE(found.empty()) << c.question;
        EXPECT_EQ(found.front().session_id, c.first) << c.question;
    }
}

TEST_P(RelevanceSearchTest, QueryTextIsNeverFullTextSyntax) {
    add(misleading_home());
    for (const char* q : {"login AND NOT flaky", "\"login\" OR *", "NEAR(login cookie)",
                          "login:flaky ^cookie", "col:* -", "\"\"\"", "a\"b"}) {
        // Asks only that the search does not throw; an empty result is fine, as for the query of
        // three quotes, which holds no word at all.
        EXPECT_NO_THROW(relevance(q)) << q;
    }
    const std::vector<models::SessionResult> found = relevance("\"cookie\" NEAR(caching)");
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found.front().session_id, "answer");
}

TEST_P(RelevanceSearchTest, ALargerLimitRanksMoreMessagesAndOnlyAddsSessionsAfterTheFirstOnes) {
    // More matching messages than one ranking reads, in many sessions.
    std::vector<Msg> m;
    // Makes 90 * 6 = 540 messages. All of them hold "login", and the three with odd i in each
    // session also hold "flaky".
    for (int s = 0; s < 90; ++s) {
        for (int i = 0; i < 6; ++i)
            m.push_back({"s" + std::to_string(s), std::string(i % 2 ? "flaky " : "") + "login check " +
                                                      std::to_string(s) + (s % 4 == 0 ? " cookie" : "")});
    }
    add(m);
    // Guards the premise of the test: if RELEVANCE_ROWS grew to 540 or more, one ranking could
    // read everything and the checks below would prove nothing about larger limits.
    ASSERT_GT(m.size(), static_cast<std::size_t>(RELEVANCE_ROWS));
    const std::vector<models::SessionResult> few = relevance("why was the login flaky", 5);
    const std::vector<models::SessionResult> many = relevance("why was the login flaky", 80);
    ASSERT_EQ(few.size(), 5u);
    EXPECT_EQ(many.size(), 80u);
    std::set<std::string> ids;
    // insert().second is false for an id already in the set, so a session listed twice fails here,
    // as could happen if a wider read added its sessions again.
    for (const auto& r : many) EXPECT_TRUE(ids.insert(r.result_id).second) << r.result_id;
    for (std::size_t i = 0; i < few.size(); ++i) EXPECT_EQ(few[i].result_id, many[i].result_id) << i;
}

// The same job runs twice with only its ranking changed, which shows that the picker follows the
// job's filters. The staged run is compared with a direct search by result id and order, not by
// score.
TEST_P(RelevanceSearchTest, ThePickerSearchesWithTheRankingItIsGiven) {
    add(misleading_home());
    pick::SearchJob job;
    job.query = "When did we fix the flaky login?";
    job.filters.ranking = Ranking::Relevance;
    const profiles::ProfileMap profiles;
    const std::vector<models::SessionResult> shown = pick::results_for_job(*store_, job, profiles);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.front().session_id, "answer");
    job.filters.ranking = Ranking::Staged;
    const std::vector<models::SessionResult> staged = pick::results_for_job(*store_, job, profiles);
    const std::vector<models::SessionResult> plain =
        search_sessions(*store_, job.query, pick::PICK_LIMIT, "", "");
    ASSERT_EQ(staged.size(), plain.size());
    for (std::size_t i = 0; i < plain.size(); ++i) EXPECT_EQ(staged[i].result_id, plain[i].result_id);
}

// Bool() yields false and true, which makes the two runs of the fixture: without and with the term
// index.
INSTANTIATE_TEST_SUITE_P(TermIndex, RelevanceSearchTest, ::testing::Bool());

namespace {

// Flattens the results to one text, so a single comparison covers their order, their fields, the
// matched terms and the snippets, and a failure prints both sides in full. std::to_string writes
// floating-point scores with six decimals, so smaller differences do not show.
std::string snapshot(const std::vector<models::SessionResult>& results) {
    std::string out;
    for (const auto& r : results) {
        out += r.result_id + "|" + r.cwd + "|" + r.title + "|" + r.last_timestamp + "|" +
               std::to_string(r.score) + "|" + r.source_path + ":" + std::to_string(r.source_line) + "\n";
        for (const auto& t : r.matched_terms) out += " t:" + t;
        out += "\n";
        for (const auto& s : r.best_snippets)
            out += "  " + s.message_id + " " + s.match_type + " " + std::to_string(s.score) + " " +
                   s.snippet + "\n";
    }
    return out;
}

}  // namespace

// The staged ranking through the ranking entry is the staged search, field
// for field, on random queries of words the index holds, misses and typos.
TEST(StagedRanking, EqualsTheStagedSearchOnRandomQueries) {
    const wendlow::testing::TempDir dir("staged-rank");
    store::ThreadStore store(dir.path() + "/index.sqlite");
    const std::vector<std::string> words = {"login",  "flaky",  "test",  "cache",   "cookie",
                                            "the",    "we",     "did",   "webhook", "queue",
                                            "worker", "logins", "fixed", "fix",     "gallery"};
    // The standard fixes the output of mt19937 for a given seed, and plain % is used instead of a
    // distribution, whose results may differ between libraries. The run is therefore the same
    // everywhere, but adding or moving a draw changes all later records and queries.
    std::mt19937 rng(35);
    std::vector<models::ThreadMessage> records;
    for (int i = 0; i < 400; ++i) {
        std::string text;
        // Texts have 3 to 14 words. The 400 messages are spread over at most 50 threads, about 8
        // each, and one thread can hold messages from both sources.
        const int n = 3 + static_cast<int>(rng() % 12);
        for (int w = 0; w < n; ++w) text += words[rng() % words.size()] + " ";
        const std::string thread = "t" + std::to_string(rng() % 50);
        records.push_back(
            models::ThreadMessage{.source = i % 3 ? "codex" : "claude",
                                  .thread_id = thread,
                                  .message_id = "m" + std::to_string(i),
                                  .path = "/t/" + thread,
                                  .line = i + 1,
                                  .timestamp = "2024-01-0" + std::to_string(1 + i % 9) + "T00:00:00",
                                  .role = "user",
                                  .cwd = "/w/" + std::to_string(i % 4),
                                  .title = "",
                                  .text = text});
    }
    store.add_messages(records);
    std::vector<std::string> pool = words;
    // Adds words that no record holds: two that are simply absent and three near-misses of
    // "login", "cache" and "queue", so that queries mix hits, misses and typos.
    for (const char* extra : {"missing", "logni", "chache", "queu", "x9"}) pool.push_back(extra);
    for (int q = 0; q < 60; ++q) {
        std::string query;
        const int n = 1 + static_cast<int>(rng() % 5);
        for (int w = 0; w < n; ++w) query += pool[rng() % pool.size()] + " ";
        const std::int64_t limit = 1 + static_cast<std::int64_t>(rng() % 12);
        // Every fourth query filters by source and every fifth by folder, so queries 0, 20 and 40
        // carry both filters at once.
        const std::string source = q % 4 == 0 ? "codex" : "";
        const std::string cwd = q % 5 == 0 ? "/w/1" : "";
        // Both searches get the same fixed clock; otherwise time passing between the two calls
        // could make their scores differ.
        EXPECT_EQ(snapshot(ranked_search_sessions(store.conn(), query, limit, source, cwd, OLD_CLOCK,
                                                  Ranking::Staged)),
                  snapshot(search_sessions(store.conn(), query, limit, source, cwd, OLD_CLOCK)))
            << query;
    }
}

// Names match exactly, in lower case; another spelling or an empty name gives nullopt instead of a
// default ranking. ranking_name is compared with STREQ, which looks at the characters and not at
// the pointers.
TEST(RankingNames, EachRankingHasItsName) {
    EXPECT_EQ(ranking_named("staged"), Ranking::Staged);
    EXPECT_EQ(ranking_named("relevance"), Ranking::Relevance);
    EXPECT_EQ(ranking_named("Relevance"), std::nullopt);
    EXPECT_EQ(ranking_named(""), std::nullopt);
    EXPECT_STREQ(ranking_name(Ranking::Relevance), "relevance");
    EXPECT_STREQ(ranking_name(Ranking::Staged), "staged");
}
