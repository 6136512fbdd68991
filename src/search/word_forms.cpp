// Snowball stemmers (libstemmer) and the forms made from their stems.

#include "search/word_forms.hpp"

#include <libstemmer.h>

#include <algorithm>
#include <array>
#include <memory>
#include <set>

namespace wendlow::search {

namespace {

// unique_ptr does not call its deleter on a null pointer, so the slot of a language without a
// stemmer needs no check here.
struct StemmerDeleter {
    void operator()(sb_stemmer* stemmer) const { sb_stemmer_delete(stemmer); }
};
using Stemmer = std::unique_ptr<sb_stemmer, StemmerDeleter>;

// The name under which libstemmer is asked for the language. Null means there is none to ask for,
// and stem_word then hands the word back unchanged.
const char* algorithm_of(StopWordLanguage language) {
    switch (language) {
        case StopWordLanguage::English:
            return "english";
        case StopWordLanguage::German:
            return "german";
        case StopWordLanguage::French:
            return "french";
        case StopWordLanguage::Spanish:
            return "spanish";
        case StopWordLanguage::Portuguese:
            return "portuguese";
        case StopWordLanguage::Russian:
            return "russian";
        case StopWordLanguage::Chinese:
            return nullptr;
    }
    return nullptr;
}

// A stemmer keeps its working state inside, so each thread (the picker
// searches on one of its own) has its own, made on first use.
sb_stemmer* stemmer_for(StopWordLanguage language) {
    // The array owns the stemmers until the thread ends, so callers borrow the pointer and must
    // neither delete it nor pass it to another thread. Both arrays are indexed by the enum value,
    // which therefore has to stay below STOP_WORD_LANGUAGES.
    thread_local std::array<Stemmer, STOP_WORD_LANGUAGES> stemmers;
    thread_local std::array<bool, STOP_WORD_LANGUAGES> tried{};
    const auto at = static_cast<std::size_t>(language);
    if (!tried[at]) {
        // Marked before the attempt, so a language whose stemmer is missing or could not be made
        // is not tried again on each word; its slot stays null.
        tried[at] = true;
        if (const char* algorithm = algorithm_of(language))
            stemmers[at].reset(sb_stemmer_new(algorithm, "UTF_8"));
    }
    return stemmers[at].get();
}

bool is_cyrillic(std::string_view word) {
    // U+0400..U+04FF: lead bytes 0xD0..0xD3.
    return !word.empty() && static_cast<unsigned char>(word[0]) >= 0xD0 &&
           static_cast<unsigned char>(word[0]) <= 0xD3;
}

// Works on bytes of a lower-cased word: every byte from 0x80 up passes as part of a letter, while
// digits, "_", capitals and ASCII punctuation fail.
bool has_only_letters(std::string_view word) {
    return std::none_of(word.begin(), word.end(), [](char ch) {
        const auto c = static_cast<unsigned char>(ch);
        return (c >= '0' && c <= '9') || c == '_' || (c < 0x80 && !(c >= 'a' && c <= 'z'));
    });
}

// Endings tried on the stem and on the word, per language; a form is kept
// only when it stems back to the word's stem.
const std::vector<std::string_view>& endings_of(StopWordLanguage language) {
    // The empty ending comes first in each list so that a base is also tried as it stands. Order
    // matters: word_forms stops at MAX_WORD_FORMS, so endings further back are the first to be
    // lost.
    static const std::vector<std::string_view> english{"",    "s",   "es",   "ed",    "d",    "ing", "er",
                                                       "ers", "ion", "ions", "ation", "ment", "ly"};
    static const std::vector<std::string_view> german{"",  "e", "en", "er",  "es", "n",
                                                      "s", "t", "te", "ten", "st"};
    static const std::vector<std::string_view> french{"",   "s",   "e",   "es",  "er",   "é",    "ée",
                                                      "és", "ent", "ait", "ons", "tion", "tions"};
    static const std::vector<std::string_view> spanish{"",   "s",  "es", "o",   "a",    "os",
                                                       "as", "ar", "er", "ado", "ando", "ción"};
    static const std::vector<std::string_view> portuguese{"",   "s",  "es", "o",   "a",    "os",
                                                          "as", "ar", "er", "ado", "ando", "ção"};
    static const std::vector<std::string_view> russian{"",   "а",  "я",  "ы",  "и",  "у",  "ю",  "е",
                                                       "о",  "ом", "ем", "ой", "ей", "ам", "ах", "ов",
                                                       "ть", "л",  "ла", "ли", "ет", "ют", "ит", "ят"};
    // With only the empty ending and no stemmer, a Chinese word ends up with itself as its single
    // form.
    static const std::vector<std::string_view> none{""};
    switch (language) {
        case StopWordLanguage::English:
            return english;
        case StopWordLanguage::German:
            return german;
        case StopWordLanguage::French:
            return french;
        case StopWordLanguage::Spanish:
            return spanish;
        case StopWordLanguage::Portuguese:
            return portuguese;
        case StopWordLanguage::Russian:
            return russian;
        case StopWordLanguage::Chinese:
            return none;
    }
    return none;
}

// Counts the bytes that do not continue a UTF-8 sequence (10xxxxxx), so that length limits mean
// letters in every script: "ção" is five bytes but three code points.
std::size_t code_points(std::string_view word) {
    return static_cast<std::size_t>(std::count_if(
        word.begin(), word.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

}  // namespace

std::string stem_word(std::string_view word, StopWordLanguage language) {
    sb_stemmer* stemmer = stemmer_for(language);
    if (stemmer == nullptr || word.empty()) return std::string(word);
    const sb_symbol* stem = sb_stemmer_stem(stemmer, reinterpret_cast<const sb_symbol*>(word.data()),
                                            static_cast<int>(word.size()));
    if (stem == nullptr) return std::string(word);  // out of memory: the word as it stands
    // The stem lies in a buffer of the stemmer that its next call overwrites, so it is copied out
    // at once, with the length that belongs to this same call.
    return std::string(reinterpret_cast<const char*>(stem),
                       static_cast<std::size_t>(sb_stemmer_length(stemmer)));
}

std::vector<std::string> word_forms(std::string_view word, StopWordLanguage language) {
    std::vector<std::string> forms{std::string(word)};
    // Must come before the stem is taken: a Russian word in a question judged to be in another
    // language would otherwise get that language's stemmer and endings.
    if (is_cyrillic(word)) language = StopWordLanguage::Russian;
    if (code_points(word) < 3 || !has_only_letters(word)) return forms;
    const std::string stem = stem_word(word, language);
    // The word's own endings first ("optimize" gives "optimized"), then the
    // stem's: the stemmer also accepts forms no one writes ("optiming"),
    // which the index then lacks, so they must not crowd the real ones out.
    std::vector<std::string> bases{std::string(word)};
    if (language == StopWordLanguage::English && !stem.empty()) {
        const char last = stem.back();
        // Endings that begin with a vowel replace the final "e": "cache" gives "cach", and with
        // "ing" that makes "caching".
        if (word.ends_with('e')) bases.emplace_back(word.substr(0, word.size() - 1));
        // The word without its own ending, and with an "e" for one it lost:
        // "optimization" gives "optimiz" and "optimize", whose stem "optim"
        // alone would not reach.
        for (std::string_view ending : {"ations", "ation", "ions", "ion", "ing", "ers", "er", "ed", "es", "s"}) {
            // At least three bytes must remain, so "used" is not cut to "us". Longer endings stand
            // before the shorter ones they contain, and the break takes the first that fits:
            // "optimizations" loses "ations", not just "s".
            if (word.size() > ending.size() + 2 && word.ends_with(ending)) {
                const std::string cut(word.substr(0, word.size() - ending.size()));
                bases.push_back(cut);
                bases.push_back(cut + "e");
                break;
            }
        }
        // "studi" is the stem of "study"; "cach" of "cache"; "run" of "running".
        if (last == 'i') bases.push_back(stem.substr(0, stem.size() - 1) + "y");
        bases.push_back(stem + "e");
        bases.push_back(stem);
        // Doubles a final consonant as English spelling does: "run" gives "runn", from which the
        // ending "ing" makes "running". After a vowel or "y" nothing is doubled.
        if (std::string_view("aeiouy").find(last) == std::string_view::npos) bases.push_back(stem + last);
    } else {
        bases.push_back(stem);
    }
    // Holds every candidate tried, rejected ones too, because different bases often lead to the
    // same form and each check costs a run of the stemmer.
    std::set<std::string> seen{std::string(word)};
    for (const std::string& base : bases) {
        for (std::string_view ending : endings_of(language)) {
            if (forms.size() >= MAX_WORD_FORMS) return forms;
            std::string form = base + std::string(ending);
            if (seen.contains(form) || code_points(form) < 2) continue;
            seen.insert(form);
            // The test that lets the bases be generous: a wrong guess such as "rune" for "run" is
            // dropped unless the stemmer gives it the very same stem.
            if (stem_word(form, language) == stem) forms.push_back(std::move(form));
        }
    }
    return forms;
}

StopWordLanguage question_language(const std::vector<std::string>& tokens) {
    std::array<int, STOP_WORD_LANGUAGES> hits{};
    for (const std::string& token : tokens) {
        for (int l = 0; l < STOP_WORD_LANGUAGES; ++l)
            if (is_stop_word_of(token, static_cast<StopWordLanguage>(l))) ++hits[static_cast<std::size_t>(l)];
    }
    int best = 0;
    // The strict comparison lets the language with the lower enum value win a tie, and leaves
    // value 0 standing when no token is a stop word.
    for (int l = 1; l < STOP_WORD_LANGUAGES; ++l)
        if (hits[static_cast<std::size_t>(l)] > hits[static_cast<std::size_t>(best)]) best = l;
    return static_cast<StopWordLanguage>(best);
}

Question read_question(const std::vector<std::string>& tokens, StopWords stop_words) {
    Question question;
    question.language = question_language(tokens);
    // The views point into the caller's tokens, which stay put during the call, and not into the
    // words, whose strings move as the vector grows.
    std::set<std::string_view> seen;
    for (const std::string& token : tokens) {
        if (!seen.insert(token).second) continue;
        QuestionWord word;
        word.token = token;
        word.stop = is_stop_word(token);
        question.words.push_back(std::move(word));
    }
    for (std::size_t i = 0; i < question.words.size(); ++i)
        if (!question.words[i].stop || stop_words == StopWords::Rank) question.ranking_words.push_back(i);
    // A question such as "who is" would otherwise have nothing to rank by.
    if (question.ranking_words.empty()) {
        for (std::size_t i = 0; i < question.words.size(); ++i) question.ranking_words.push_back(i);
    }
    // Forms are made only for ranking words; a skipped stop word keeps an empty list, without even
    // its own token in it.
    for (std::size_t i : question.ranking_words)
        question.words[i].forms = word_forms(question.words[i].token, question.language);
    return question;
}

}  // namespace wendlow::search
