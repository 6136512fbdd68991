// The typo scan's prepared row test must give what match_terms gives on the
// joined "title cwd text", for every text and query: the same tokens in the
// same order, and a row kept exactly when half of the tokens match.

#include "search/typo_match.hpp"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "search/scoring.hpp"
#include "search/session_search.hpp"
#include "unicode/words.hpp"

using namespace wendlow::search;

namespace {

// Cases for substrings, typos at the first letter and elsewhere, lengths at
// the typo bounds, underscores, digits, upper case and non-ASCII letters that
// lower-case to ASCII or change length.
const std::vector<std::string> WORDS = {
    "error", "errors",     "terror",     "database", "databse",   "DataBase", "table",       "tabel",
    "cat",   "cart",       "act",        "deploy",   "deploymnt", "foo_bar",  "foo",         "x2",
    "v10",   "__init__",   "snake_case", "café",     "naïve",     "İstanbul", "\u212Aelvin", "straße",
    "ΣΟΦΙΑ", "résumé",     "Login",      "relogin",  "the",       "teh",      "ab",          "abc",
    "xyz",   "kubernetes", "clustr",     "_",        "e_r_r",     "über",     "ÉCOLE",       "ecole",
    "i",     "k",          "merge",      "mergd",    "emrge"};

std::string random_text(std::mt19937& rng, int words) {
    const char* separators[] = {" ", "\n", ", ", "-", "/", "é", "_", ""};
    std::string text;
    for (int i = 0; i < words; ++i) {
        if (i) text += separators[rng() % 8];
        text += WORDS[rng() % WORDS.size()];
    }
    return text;
}

// A query token as the tokenizer makes them, often a word edited once or twice.
std::string random_token(std::mt19937& rng) {
    std::string word = wendlow::unicode::lower_text(WORDS[rng() % WORDS.size()]);
    std::string token;
    for (char c : word) {
        if (wendlow::unicode::is_word_byte(static_cast<unsigned char>(c))) token += c;
    }
    if (token.empty()) token = "q";
    for (unsigned edits = rng() % 3; edits > 0 && token.size() > 1; --edits) {
        const std::size_t at = rng() % (token.size() - 1);
        switch (rng() % 4) {
            case 0:
                token.erase(at, 1);
                break;
            case 1:
                token.insert(at, 1, static_cast<char>('a' + rng() % 26));
                break;
            case 2:
                std::swap(token[at], token[at + 1]);
                break;
            default:
                token[at] = static_cast<char>('a' + rng() % 26);
                break;
        }
    }
    return token;
}

}  // namespace

// The words of the vocabulary each distinct token is a typo of without lying
// inside, as the word index lists them.
std::vector<std::pair<std::string, std::vector<std::string>>> vocabulary_typos(
    const std::vector<std::string>& tokens, const std::set<std::string>& vocabulary) {
    std::vector<std::pair<std::string, std::vector<std::string>>> lists;
    for (const std::string& token : std::set<std::string>(tokens.begin(), tokens.end())) {
        std::vector<std::string> words;
        for (const std::string& word : vocabulary) {
            if (word.find(token) == std::string::npos && wendlow::unicode::fuzzy_word_match(token, word))
                words.push_back(word);
        }
        lists.emplace_back(token, words);
    }
    return lists;
}

struct Row {
    std::string title, cwd, text;
};

struct Tally {
    int kept = 0;
    int turned_down = 0;
    int long_lists = 0;
    int without_automaton = 0;
};

// Random queries over random rows, each row tested the three ways the scan
// tests it against match_terms. `fillers` are tokens added to every query
// and held by every row's title: enough of them make the patterns too many
// for the automaton's table, and the test falls back to a search per pattern.
void check_random_queries(std::mt19937& rng, int queries, const std::vector<std::string>& fillers,
                          MatchBuffers& buffers, Tally& tally) {
    std::string filler_title;
    for (const std::string& filler : fillers) filler_title += filler + " ";
    for (int query = 0; query < queries; ++query) {
        std::vector<std::string> tokens;
        const int count = 1 + static_cast<int>(rng() % 6);
        for (int i = 0; i < count; ++i) {
            // Repeats count twice toward half of the tokens.
            tokens.push_back(!tokens.empty() && rng() % 5 == 0 ? tokens[rng() % tokens.size()]
                                                               : random_token(rng));
        }
        std::vector<Row> rows;
        std::set<std::string> vocabulary;
        for (int row = 0; row < 30; ++row) {
            rows.push_back({filler_title + (rng() % 3 ? random_text(rng, 2) : ""),
                            rng() % 2 ? "/w/" + random_text(rng, 1) : "",
                            random_text(rng, 1 + static_cast<int>(rng() % 10))});
            const std::string lowered = wendlow::unicode::lower_text(
                wendlow::unicode::matching_text(rows.back().title, rows.back().cwd, rows.back().text));
            for (std::string_view word : wendlow::unicode::text_words(lowered)) vocabulary.emplace(word);
        }
        // Words of other rows: typos of the tokens, sometimes more than the
        // test looks for one by one.
        for (int extra = static_cast<int>(rng() % 40); extra > 0; --extra) {
            std::string word = tokens[rng() % tokens.size()];
            if (word.size() > 2) word[1 + rng() % (word.size() - 2)] = static_cast<char>('a' + rng() % 26);
            vocabulary.insert(word + (rng() % 2 ? "" : "s"));
        }
        tokens.insert(tokens.end(), fillers.begin(), fillers.end());
        const PreparedTokens plain = prepare_tokens(tokens);
        PreparedTokens listed = prepare_tokens(tokens);
        const auto lists = vocabulary_typos(tokens, vocabulary);
        for (const auto& list : lists) tally.long_lists += list.second.size() > 16;
        set_typo_words(listed, lists);
        tally.without_automaton += !listed.automaton;
        for (const Row& row : rows) {
            const std::string matching = wendlow::unicode::matching_text(row.title, row.cwd, row.text);
            const std::vector<std::string> expected = match_terms(tokens, matching, FuzzyMatch::On);
            EXPECT_EQ(match_prepared_tokens(plain, matching, buffers), expected) << matching;
            const bool half = !expected.empty() && 2 * expected.size() >= tokens.size();
            using Way = std::pair<const PreparedTokens*, RowWords>;
            for (const auto& [prepared, row_words] :
                 {Way{&plain, RowWords::Unknown}, Way{&listed, RowWords::InVocabulary},
                  Way{&listed, RowWords::Unknown}}) {
                const auto got =
                    match_half_of_tokens(*prepared, row.title, row.cwd, row.text, row_words, buffers);
                ASSERT_EQ(got.has_value(), half) << matching;
                if (got) {
                    EXPECT_EQ(*got, expected) << matching;
                }
            }
            ++(half ? tally.kept : tally.turned_down);
        }
    }
}

TEST(TypoMatch, PreparedTestGivesWhatMatchTermsGives) {
    std::mt19937 rng(20261216);
    MatchBuffers buffers;  // one set for every row, as the scan keeps them
    Tally tally;
    check_random_queries(rng, 400, {}, buffers, tally);
    // Every answer and both ways of finding typos occur often enough to mean something.
    EXPECT_GT(tally.kept, 500);
    EXPECT_GT(tally.turned_down, 500);
    EXPECT_GT(tally.long_lists, 20);
    EXPECT_EQ(tally.without_automaton, 0);
}

TEST(TypoMatch, PatternsPastTheAutomatonsTableGiveTheSame) {
    // 36 long tokens, each with a first character of its own so that none is
    // a typo candidate of another: over 65,535 states between them.
    std::mt19937 rng(7);
    std::vector<std::string> fillers;
    for (char first : std::string("abcdefghijklmnopqrstuvwxyz0123456789")) {
        std::string filler(1, first);
        for (int c = 0; c < 2000; ++c) filler += static_cast<char>('a' + rng() % 26);
        fillers.push_back(filler);
    }
    MatchBuffers buffers;
    Tally tally;
    check_random_queries(rng, 6, fillers, buffers, tally);
    EXPECT_EQ(tally.without_automaton, 6);
}

TEST(TypoMatch, LongWordsAndLongQueries) {
    // Words past the short table the typo test keeps on the stack, and a
    // query of many repeated tokens.
    const std::string long_word(70, 'a');
    std::string near = long_word;
    near[40] = 'b';
    const std::vector<std::string> tokens = {long_word, "merge", "merge", "merge", "zzzq"};
    const PreparedTokens prepared = prepare_tokens(tokens);
    MatchBuffers buffers;
    for (const std::string& text : {near, "mergd " + near, std::string("emrge"), long_word + "x"}) {
        EXPECT_EQ(match_prepared_tokens(prepared, text, buffers), match_terms(tokens, text, FuzzyMatch::On))
            << text;
    }
}
