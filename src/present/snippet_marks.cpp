#include "present/snippet_marks.hpp"

#include <algorithm>
#include <cctype>

#include "search/text_fold.hpp"

namespace wendlow::present {

namespace {

// Bytes from 0x80 up belong to multi-byte UTF-8 characters, so accented letters pass undecoded.
bool token_byte(unsigned char c) { return std::isalnum(c) != 0 || c >= 0x80; }

bool ascii_only(std::string_view text) {
    for (const unsigned char c : text) {
        if (c >= 0x80) return false;
    }
    return true;
}

bool begins_with_ignoring_case(std::string_view text, std::string_view prefix) {
    // An empty term would otherwise begin every token.
    if (prefix.empty() || prefix.size() > text.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) !=
            std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    }
    return true;
}

bool is_marked_match(std::string_view inner, const std::vector<std::string>& terms) {
    if (inner.empty()) return false;
    for (const unsigned char c : inner) {
        if (!token_byte(c)) return false;
    }
    if (ascii_only(inner)) {
        for (const std::string& term : terms) {
            if (begins_with_ignoring_case(inner, term)) return true;
        }
        return false;
    }
    // Compared as the index folds them: case, accents, a final sigma.
    const std::string folded = search::fold_text(inner, search::TextRules::Unicode);
    for (const std::string& term : terms) {
        const std::string folded_term = search::fold_text(term, search::TextRules::Unicode);
        if (!folded_term.empty() && folded.starts_with(folded_term)) return true;
    }
    // A word the index folds to ASCII letters ("Café") may have matched an
    // ASCII query word that is not among the matched terms, since the ASCII
    // rules compare bytes: it stays a match whenever some term matched.
    return !terms.empty() && !folded.empty() && ascii_only(folded) &&
           std::all_of(folded.begin(), folded.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

}  // namespace

std::vector<SnippetMark> snippet_marks(std::string_view snippet, const std::vector<std::string>& terms) {
    std::vector<SnippetMark> marks;
    std::size_t pos = 0;
    while (pos < snippet.size()) {
        const std::size_t open = snippet.find('[', pos);
        if (open == std::string_view::npos) break;
        const std::size_t close = snippet.find(']', open + 1);
        // With no "]" after this "[", no later "[" can have one either.
        if (close == std::string_view::npos) break;
        const std::string_view inner = snippet.substr(open + 1, close - open - 1);
        // For "[a[fix]" and the term "fix", the pair 0 and 6 holds another "[", so the scan
        // resumes at 1 and marks 2 and 6.
        if (inner.find('[') != std::string_view::npos || !is_marked_match(inner, terms)) {
            // Resume after this "[": a later one may open a real match.
            pos = open + 1;
            continue;
        }
        marks.push_back({open, close});
        pos = close + 1;
    }
    return marks;
}

}  // namespace wendlow::present
