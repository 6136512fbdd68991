// Queries in every script: the tokens follow the index's tokenizer, every
// script finds its own session first, and a query of ASCII text answers
// exactly as it did under the older tokenizer (kept here as the reference).

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "../support/temp_dir.hpp"
#include "models/thread_message.hpp"
#include "plain_search.hpp"
#include "search/scoring.hpp"
#include "search/session_search.hpp"
#include "search/text_fold.hpp"
#include "store/thread_store.hpp"
#include "unicode/words.hpp"

using namespace wendlow;
using Tokens = std::vector<std::string>;
using wendlow::testing::describe;
using wendlow::testing::OLD_CLOCK;
using wendlow::testing::plain_staged_search;

namespace {

// The query tokenizer as it was before queries followed the index: full
// lower-casing, then the runs of a-z, 0-9 and "_", lone digits dropped.
Tokens reference_tokens(std::string_view query) {
    const std::string lowered = unicode::lower_text(query);
    Tokens tokens;
    std::size_t i = 0;
    const auto word = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; };
    while (i < lowered.size()) {
        if (!word(lowered[i])) {
            ++i;
            continue;
        }
        const std::size_t start = i;
        while (i < lowered.size() && word(lowered[i])) ++i;
        const std::string run = lowered.substr(start, i - start);
        if (run.size() == 1 && run[0] >= '0' && run[0] <= '9') continue;
        tokens.push_back(run);
    }
    return tokens;
}

const std::vector<std::string> ROW_WORDS = {
    "the",    "error",  "parser", "login",  "cache",   "café", "cafe",    "résumé",   "resume",
    "ошибка", "сборки", "λάθος",  "Straße", "strasse", "خطأ",  "日本語",  "foo_bar",  "über",
    "uber",   "naïve",  "Login",  "ΣΟΦΙΑ",  "x2",      "2",    "migrate", "migration"};

std::string random_row_text(std::mt19937& rng, int words) {
    const char* separators[] = {" ", " ", "\n", ", ", "-", "/", "—", "_", "é"};
    std::string text;
    for (int i = 0; i < words; ++i) {
        if (i) text += separators[rng() % 9];
        text += ROW_WORDS[rng() % ROW_WORDS.size()];
    }
    return text;
}

const std::vector<std::string> QUERY_WORDS = {
    "the", "error", "parser",  "login", "LOGIN",   "cache",   "cafe",  "caf",   "resume", "uber",
    "x2",  "2",     "foo_bar", "migr",  "migrate", "strasse", "erorr", "paser", "zzq",    "_"};

// ASCII letters, digits and separators only.
std::string random_ascii_query(std::mt19937& rng) {
    const char* separators[] = {" ", "  ", "-", ".", ", ", "/", "\t", "!", "\"", "*", "(", ")", ":", "'"};
    std::string query;
    const int words = 1 + static_cast<int>(rng() % 4);
    for (int i = 0; i < words; ++i) {
        if (i) query += separators[rng() % 14];
        query += QUERY_WORDS[rng() % QUERY_WORDS.size()];
    }
    return query;
}

void fill(store::ThreadStore& store, std::mt19937& rng, int rows) {
    std::vector<models::ThreadMessage> records;
    for (int i = 0; i < rows; ++i) {
        records.push_back(
            models::ThreadMessage{.source = rng() % 3 == 0 ? "claude" : "codex",
                                  .thread_id = "s" + std::to_string(i % 23),
                                  .message_id = "m" + std::to_string(i),
                                  .path = "/t/s" + std::to_string(i % 23) + ".jsonl",
                                  .line = i + 1,
                                  .timestamp = "2024-01-0" + std::to_string(1 + rng() % 5) + "T00:00:00Z",
                                  .role = rng() % 2 ? "user" : "assistant",
                                  .cwd = rng() % 5 == 0 ? "/w/café" : "/w/proj",
                                  .title = rng() % 4 == 0 ? random_row_text(rng, 2) : "",
                                  .text = random_row_text(rng, 1 + static_cast<int>(rng() % 12))});
    }
    store.add_messages(records);
}

}  // namespace

// The hard rule: ASCII queries keep their tokens and their results, on an
// index that holds words of many scripts.
TEST(QueryLanguages, AsciiQueriesAnswerAsUnderTheOlderTokenizer) {
    for (unsigned seed : {5u, 17u}) {
        std::mt19937 rng(seed);
        const wendlow::testing::TempDir temp("ascii-queries");
        store::ThreadStore store(temp.path() + "/index.sqlite");
        fill(store, rng, 400);
        for (int q = 0; q < 60; ++q) {
            const std::string query = random_ascii_query(rng);
            ASSERT_EQ(search::tokenize_query(query), reference_tokens(query)) << query;
            ASSERT_EQ(search::query_text_rules(query), search::TextRules::Ascii);
            for (std::int64_t limit : {1, 5, 50}) {
                const auto staged = search::search_sessions(store.conn(), query, limit, "", "", OLD_CLOCK);
                const auto reference = plain_staged_search(store.conn(), query, limit);
                EXPECT_EQ(describe(staged), describe(reference)) << query << " / " << limit;
            }
        }
    }
}

// Folded matching equals lower-cased matching on ASCII text, whatever the
// rules: only text with other characters can tell the two apart.
TEST(QueryLanguages, FoldingLeavesAsciiTextAsLowerCasingDoes) {
    std::mt19937 rng(3);
    for (int i = 0; i < 200; ++i) {
        std::string text;
        for (int c = 0; c < 40; ++c) text += static_cast<char>(32 + rng() % 95);
        EXPECT_EQ(search::fold_text(text, search::TextRules::Unicode), unicode::lower_text(text));
    }
    EXPECT_EQ(search::fold_text("Café ΣΟΦΙΑ — ok", search::TextRules::Unicode), "cafe σοφια   ok");
    EXPECT_EQ(search::fold_text("Café", search::TextRules::Ascii), "café");
}

TEST(QueryLanguages, MatchedTermsAndSnippetsFollowTheFold) {
    using search::TextRules;
    EXPECT_EQ(search::match_terms({"cafe", "ошибка"}, "Un CAFÉ, ОШИБКА!", search::FuzzyMatch::Off,
                                  TextRules::Unicode),
              (Tokens{"cafe", "ошибка"}));
    // Typos count code points: one edit in a Cyrillic word (a Latin "a" for
    // the Cyrillic one, or another letter), not three.
    EXPECT_EQ(search::match_terms({"ошибкa", "ошибко"}, "ошибка сборки", search::FuzzyMatch::On,
                                  TextRules::Unicode),
              (Tokens{"ошибкa", "ошибко"}));
    EXPECT_TRUE(
        search::match_terms({"ошзщко"}, "ошибка", search::FuzzyMatch::On, TextRules::Unicode).empty());
    // Under the ASCII rules the older result stands.
    EXPECT_TRUE(search::match_terms({"cafe"}, "café", search::FuzzyMatch::Off, TextRules::Ascii).empty());
    // A dropped combining mark does not shift the snippet: the radius counts
    // the text's own code points.
    const std::string text = std::string(100, 'x') + " e\u0301cole ici";
    EXPECT_EQ(search::make_plain_snippet(text, {"ecole"}, 5, TextRules::Unicode), "...xxxx e\u0301col...");
}

// A fixture of one session per script: each query finds its own first.
TEST(QueryLanguages, EachScriptFindsItsSessionFirst) {
    const wendlow::testing::TempDir temp("scripts");
    store::ThreadStore store(temp.path() + "/index.sqlite");
    struct Row {
        const char* thread;
        const char* text;
    };
    const std::vector<Row> rows = {
        {"french", "On a bu un café crème, la lógica es clara"},
        {"german", "Die Straße ist lang und die Prüfung schwer"},
        {"russian", "Произошла ошибка сборки в модуле"},
        {"greek", "Ένα λάθος στον κώδικα της εφαρμογής"},
        {"arabic", "حدث خطأ في البرنامج"},
        {"english", "A plain error in the parser, nothing else"},
        {"noise", "strasse parser nothing"},
    };
    std::vector<models::ThreadMessage> records;
    int line = 0;
    for (const Row& row : rows) {
        records.push_back(models::ThreadMessage{.source = "codex",
                                                .thread_id = row.thread,
                                                .message_id = std::string(row.thread) + "-1",
                                                .path = std::string("/t/") + row.thread + ".jsonl",
                                                .line = ++line,
                                                .timestamp = "2024-01-01T00:00:00Z",
                                                .role = "user",
                                                .cwd = "/w",
                                                .title = "",
                                                .text = row.text});
    }
    store.add_messages(records);
    struct Case {
        const char* query;
        const char* thread;
    };
    const std::vector<Case> cases = {
        {"café crème", "french"},     {"CAFÉ", "french"},
        {"lógica", "french"},         {"Straße Prüfung", "german"},
        {"prüfung", "german"},        {"ошибка", "russian"},
        {"ОШИБКИ сборки", "russian"}, {"λάθος", "greek"},
        {"ΛΆΘΟΣ κώδικα", "greek"},    {"خطأ", "arabic"},
        {"ошибкa сбoрки", "russian"},
    };
    for (const Case& c : cases) {
        const auto found = search::search_sessions(store.conn(), c.query, 5, "", "", OLD_CLOCK);
        ASSERT_FALSE(found.empty()) << c.query;
        EXPECT_EQ(found.front().thread_id, c.thread) << c.query;
        EXPECT_FALSE(found.front().matched_terms.empty()) << c.query;
    }
}

// The typo stage of a non-ASCII query keeps the newest rows that pass, in
// order, and stops at its limit; a filter keeps to its rows there too.
TEST(QueryLanguages, TheFoldedTypoStageIsNewestFirstAndKeepsItsLimit) {
    const wendlow::testing::TempDir temp("folded-typos");
    store::ThreadStore store(temp.path() + "/index.sqlite");
    std::vector<models::ThreadMessage> records;
    for (int i = 0; i < 12; ++i) {
        records.push_back(models::ThreadMessage{
            .source = i % 3 == 0 ? "claude" : "codex",
            .thread_id = "s" + std::to_string(i),
            .message_id = "m" + std::to_string(i),
            .path = "/t/s.jsonl",
            .line = i + 1,
            .timestamp = "2024-01-" + std::string(i < 9 ? "0" : "") + std::to_string(i + 1) + "T00:00:00Z",
            .role = "user",
            .cwd = "/w",
            .title = "",
            .text = i % 2 ? "ошибка сборки" : "другой текст"});
    }
    store.add_messages(records);
    const auto ids = [](const std::vector<search::MessageCandidate>& found) {
        std::vector<std::string> out;
        for (const auto& c : found) out.push_back(c.row.message_id);
        return out;
    };
    EXPECT_EQ(ids(search::folded_fuzzy_message_candidates(store.conn(), {"ошибкa"}, "", "", 3, OLD_CLOCK)),
              (Tokens{"m11", "m9", "m7"}));
    EXPECT_EQ(
        ids(search::folded_fuzzy_message_candidates(store.conn(), {"ошибкa"}, "claude", "", 10, OLD_CLOCK)),
        (Tokens{"m9", "m3"}));
    for (const auto& c :
         search::folded_fuzzy_message_candidates(store.conn(), {"ошибкa"}, "", "", 10, OLD_CLOCK)) {
        EXPECT_EQ(c.stage, search::STAGE_FUZZY);
        EXPECT_EQ(c.matched_terms, (Tokens{"ошибкa"}));
        // The word found, not the typo, is what the snippet marks.
        EXPECT_EQ(c.found_words, (Tokens{"ошибка"}));
        EXPECT_EQ(c.snippet, "[ошибка] сборки");
    }
}
