// The typo scan's prepared row test must give what match_terms gives on the
// joined "title cwd text", for every text and query: the same tokens in the
// same order, and a row kept exactly when half of the tokens match.

#include "search/typo_match.hpp"

#include <gtest/gtest.h>

#include <random>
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

TEST(TypoMatch, PreparedTestGivesWhatMatchTermsGives) {
    std::mt19937 rng(20261216);
    MatchBuffers buffers;  // one set for every row, as the scan keeps them
    int kept = 0;
    int turned_down = 0;
    for (int query = 0; query < 400; ++query) {
        std::vector<std::string> tokens;
        const int count = 1 + static_cast<int>(rng() % 6);
        for (int i = 0; i < count; ++i) {
            // Repeats count twice toward half of the tokens.
            tokens.push_back(!tokens.empty() && rng() % 5 == 0 ? tokens[rng() % tokens.size()]
                                                               : random_token(rng));
        }
        const PreparedTokens prepared = prepare_tokens(tokens);
        for (int row = 0; row < 30; ++row) {
            const std::string title = rng() % 3 ? random_text(rng, 2) : "";
            const std::string cwd = rng() % 2 ? "/w/" + random_text(rng, 1) : "";
            const std::string text = random_text(rng, 1 + static_cast<int>(rng() % 10));
            const std::string matching = wendlow::unicode::matching_text(title, cwd, text);
            const std::vector<std::string> expected = match_terms(tokens, matching, FuzzyMatch::On);
            EXPECT_EQ(match_prepared_tokens(prepared, matching, buffers), expected) << matching;
            const bool half = !expected.empty() && 2 * expected.size() >= tokens.size();
            const auto got = match_half_of_tokens(prepared, title, cwd, text, buffers);
            ASSERT_EQ(got.has_value(), half) << matching;
            if (got) {
                EXPECT_EQ(*got, expected) << matching;
                ++kept;
            } else {
                ++turned_down;
            }
        }
    }
    // Both answers occur often enough to mean something.
    EXPECT_GT(kept, 500);
    EXPECT_GT(turned_down, 500);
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
