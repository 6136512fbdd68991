// The words a typo match found, and a snippet that marks them.

#include "search/found_words.hpp"

#include <optional>

#include "search/scoring.hpp"
#include "unicode/words.hpp"

namespace wendlow::search {

namespace {

std::optional<std::string> typo_word(const std::string& token, std::string_view text, TextRules rules) {
    const std::string folded = fold_text(text, rules);
    for (std::string_view word : folded_words(folded, rules)) {
        if (unicode::fuzzy_word_match(token, word)) return std::string(word);
    }
    return std::nullopt;
}

// A byte of a word as the snippet holds it, before lower-casing or folding.
bool is_snippet_word_byte(unsigned char c, TextRules rules) {
    const bool ascii_word =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    return ascii_word || (rules == TextRules::Unicode && c >= 0x80);
}

bool begun_by_one_of(std::string_view word, const std::vector<std::string>& words, TextRules rules) {
    const std::string folded = fold_text(word, rules);
    const std::vector<std::string_view> parts = folded_words(folded, rules);
    if (parts.empty()) return false;
    for (const std::string& w : words) {
        if (!w.empty() && parts.front().starts_with(w)) return true;
    }
    return false;
}

}  // namespace

std::vector<std::string> found_words(const std::vector<std::string>& matched, std::string_view matching,
                                     std::string_view text, TextRules rules) {
    const std::string folded_matching = fold_text(matching, rules);
    std::vector<std::string> found;
    found.reserve(matched.size());
    for (const std::string& token : matched) {
        if (folded_matching.find(token) != std::string::npos) {
            found.push_back(token);
        } else if (auto word = typo_word(token, text, rules)) {
            found.push_back(std::move(*word));
        } else if (auto other = typo_word(token, matching, rules)) {
            found.push_back(std::move(*other));
        } else {
            found.push_back(token);
        }
    }
    return found;
}

std::string make_marked_snippet(std::string_view text, const std::vector<std::string>& words,
                                std::size_t radius, TextRules rules) {
    const std::string plain = make_plain_snippet(text, words, radius, rules);
    std::string marked;
    marked.reserve(plain.size() + 8);
    for (std::size_t at = 0; at < plain.size();) {
        if (!is_snippet_word_byte(static_cast<unsigned char>(plain[at]), rules)) {
            marked.push_back(plain[at++]);
            continue;
        }
        std::size_t end = at;
        while (end < plain.size() && is_snippet_word_byte(static_cast<unsigned char>(plain[end]), rules))
            ++end;
        const std::string_view word = std::string_view(plain).substr(at, end - at);
        if (begun_by_one_of(word, words, rules)) {
            marked += '[';
            marked += word;
            marked += ']';
        } else {
            marked += word;
        }
        at = end;
    }
    return marked;
}

}  // namespace wendlow::search
