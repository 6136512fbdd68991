// The words a typo match found, and a snippet that marks them.

#include "search/found_words.hpp"

#include <algorithm>
#include <optional>

#include "search/scoring.hpp"
#include "unicode/words.hpp"

namespace wendlow::search {

namespace {

// The first word of folded text (as folded_words cuts it) that the token is
// a typo of, found without collecting the words.
std::optional<std::string> typo_word(const std::string& token, std::string_view folded, TextRules rules) {
    const auto in_word = [rules](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return rules == TextRules::Ascii ? unicode::is_word_byte(byte) : is_folded_word_byte(byte);
    };
    for (std::size_t at = 0; at < folded.size();) {
        if (!in_word(folded[at])) {
            ++at;
            continue;
        }
        std::size_t end = at;
        while (end < folded.size() && in_word(folded[end])) ++end;
        const std::string_view word = folded.substr(at, end - at);
        if (unicode::fuzzy_word_match(token, word)) return std::string(word);
        at = end;
    }
    return std::nullopt;
}

// A byte of a word as the snippet holds it, before lower-casing or folding.
bool is_snippet_word_byte(unsigned char c, TextRules rules) {
    const bool ascii_word =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    return ascii_word || (rules == TextRules::Unicode && c >= 0x80);
}

// Under the ASCII rules a snippet word is ASCII, lower-cased byte by byte:
// every word of a snippet is tested, so this path spares an allocation each.
bool ascii_begun_by(std::string_view word, std::string_view start) {
    if (start.size() > word.size()) return false;
    for (std::size_t i = 0; i < start.size(); ++i) {
        char c = word[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != start[i]) return false;
    }
    return true;
}

bool begun_by_one_of(std::string_view word, const std::vector<std::string>& words, TextRules rules) {
    if (rules == TextRules::Ascii) {
        for (const std::string& w : words) {
            if (!w.empty() && ascii_begun_by(word, w)) return true;
        }
        return false;
    }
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
    // Tokens are made of word characters, so one lies inside the matching
    // text exactly when it lies inside its text or the rest of it: the long
    // text is folded once for both questions.
    const std::string folded_text = fold_text(text, rules);
    const std::string_view rest =
        matching.substr(0, matching.size() - std::min(matching.size(), text.size()));
    const std::string folded_rest = fold_text(rest, rules);
    std::vector<std::string> found;
    found.reserve(matched.size());
    for (const std::string& token : matched) {
        if (folded_text.find(token) != std::string::npos || folded_rest.find(token) != std::string::npos) {
            found.push_back(token);
        } else if (auto word = typo_word(token, folded_text, rules)) {
            found.push_back(std::move(*word));
        } else if (auto other = typo_word(token, folded_rest, rules)) {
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
