#pragma once
// Word forms for the relevance ranking: a query word's Snowball stem and the
// forms of it that the index may hold ("research" finds "researching",
// "fixed" finds "fix" and "fixes"), and the reading of a question into the
// words that count.
//
// Forms are made at query time from a short list of endings per language and
// kept only when the stemmer gives them the word's own stem, so nothing is
// added to the stored index and no unrelated word that merely shares a prefix
// ("fixture" for "fix") is matched.

#include <string>
#include <string_view>
#include <vector>

#include "search/stop_words.hpp"

namespace wendlow::search {

// The Snowball stem of a lower-cased word in the language; the word itself
// where the language has no stemmer.
std::string stem_word(std::string_view word, StopWordLanguage language);

// The word and the other forms of it that share its stem, the word first, each
// once; at most MAX_WORD_FORMS. Words holding digits or underscores, and
// words of one or two letters, have no other forms.
inline constexpr std::size_t MAX_WORD_FORMS = 24;
std::vector<std::string> word_forms(std::string_view word, StopWordLanguage language);

// One distinct word of a question.
struct QuestionWord {
    std::string token;
    bool stop = false;               // a stop word of some language
    std::vector<std::string> forms;  // word_forms of the token
};

struct Question {
    std::vector<QuestionWord> words;  // distinct tokens, in query order
    StopWordLanguage language = StopWordLanguage::English;
    // The words that rank: those that are not stop words, or every word when
    // the question holds stop words only.
    std::vector<std::size_t> ranking_words;
};

// The language of a question: the one whose stop words it holds most of,
// English on a tie or without any.
StopWordLanguage question_language(const std::vector<std::string>& tokens);

// The question of the query tokens (as tokenize_query gives them); with
// StopWords::Rank every word ranks, stop words too.
enum class StopWords { Skip, Rank };
Question read_question(const std::vector<std::string>& tokens, StopWords stop_words = StopWords::Skip);

}  // namespace wendlow::search
