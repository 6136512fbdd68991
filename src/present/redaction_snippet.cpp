// Masking of snippets. A snippet is a window on a longer text, cut before
// anything is masked, so its edges can fall inside a credential and leave a
// piece too short for any rule; and the highlight brackets put into it can
// split a credential so that its rule no longer matches. Each word of the
// snippet is therefore looked up in the whole text, and a word that lies
// where the whole text holds a credential is masked.

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "present/redaction.hpp"
#include "unicode/unicode.hpp"

namespace wendlow::present {
namespace {

constexpr std::string_view CUT_MARK = "...";

using Spans = std::vector<std::pair<std::size_t, std::size_t>>;

struct Word {
    std::size_t begin = 0;  // in the snippet
    std::size_t end = 0;
};

// The whitespace-separated words of `text`, by byte ranges.
std::vector<Word> words_of(std::string_view text) {
    std::vector<Word> words;
    std::size_t pos = 0;
    std::size_t word_begin = std::string_view::npos;
    while (pos < text.size()) {
        const std::size_t at = pos;
        const char32_t c = unicode::next_code_point(text, pos);
        if (unicode::is_unicode_whitespace(c)) {
            if (word_begin != std::string_view::npos) words.push_back({word_begin, at});
            word_begin = std::string_view::npos;
        } else if (word_begin == std::string_view::npos) {
            word_begin = at;
        }
    }
    if (word_begin != std::string_view::npos) words.push_back({word_begin, text.size()});
    return words;
}

// The code point that ends just before `pos`, or U+0020 at the start.
char32_t code_point_before(std::string_view text, std::size_t pos) {
    if (pos == 0) return U' ';
    std::size_t start = pos - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    return unicode::next_code_point(text, start);
}

char32_t code_point_at(std::string_view text, std::size_t pos) {
    if (pos >= text.size()) return U' ';
    return unicode::next_code_point(text, pos);
}

// Sorted spans joined where they touch or overlap, so that both their begins
// and their ends ascend.
Spans merged(Spans spans) {
    Spans out;
    for (const auto& span : spans) {
        if (!out.empty() && span.first <= out.back().second) {
            out.back().second = std::max(out.back().second, span.second);
        } else {
            out.push_back(span);
        }
    }
    return out;
}

struct FullText {
    std::string text;  // repaired as the masking rules see it
    Spans spans;
};

// True when `piece` stands in one of the texts overlapping a credential,
// with whitespace (or the text's edge) on each side unless that side of the
// piece was cut. Only the stretch around each credential is searched, so a
// common word costs no more than a rare one.
bool lies_in_credential(std::string_view piece, bool cut_before, bool cut_after,
                        const std::vector<FullText>& texts) {
    if (piece.empty()) return false;
    for (const FullText& full : texts) {
        const std::string_view text(full.text);
        for (const auto& [span_begin, span_end] : full.spans) {
            // An occurrence overlaps the span when it starts in
            // (span_begin - piece size, span_end).
            const std::size_t from = span_begin >= piece.size() ? span_begin - piece.size() + 1 : 0;
            const std::size_t to = std::min(text.size(), span_end - 1 + piece.size());
            const std::string_view window = text.substr(from, to - from);
            for (std::size_t hit = window.find(piece); hit != std::string_view::npos;
                 hit = window.find(piece, hit + 1)) {
                const std::size_t at = from + hit;
                const std::size_t end = at + piece.size();
                if (!cut_before && !unicode::is_unicode_whitespace(code_point_before(text, at))) continue;
                if (!cut_after && !unicode::is_unicode_whitespace(code_point_at(text, end))) continue;
                return true;
            }
        }
    }
    return false;
}

std::string without_brackets(std::string_view text) {
    std::string out;
    for (char c : text)
        if (c != '[' && c != ']') out.push_back(c);
    return out;
}

}  // namespace

std::string redact_snippet(std::string_view snippet, const std::vector<std::string_view>& full_texts) {
    std::string masked = redact_secrets(snippet);
    std::vector<FullText> texts;
    bool any_credential = false;
    for (std::string_view text : full_texts) {
        FullText full{unicode::decode_utf8_lossy(text), {}};
        full.spans = merged(credential_spans(full.text));
        any_credential = any_credential || !full.spans.empty();
        texts.push_back(std::move(full));
    }
    if (!any_credential) return masked;

    const bool cut_at_start = masked.starts_with(CUT_MARK);
    const bool cut_at_end = masked.size() >= CUT_MARK.size() && masked.ends_with(CUT_MARK);
    const std::vector<Word> words = words_of(masked);
    std::string out;
    std::size_t copied = 0;
    for (std::size_t i = 0; i < words.size(); ++i) {
        std::size_t begin = words[i].begin;
        std::size_t end = words[i].end;
        const std::string_view word(masked.data() + begin, end - begin);
        if (word.find(REDACTION) != std::string_view::npos) continue;
        const bool first = i == 0;
        const bool last = i + 1 == words.size();
        const bool cut_before = first && cut_at_start;
        const bool cut_after = last && cut_at_end;
        if (cut_before) begin += CUT_MARK.size();
        if (cut_after && end >= begin + CUT_MARK.size()) end -= CUT_MARK.size();
        if (end <= begin) continue;
        const std::string_view core(masked.data() + begin, end - begin);
        const std::string plain = without_brackets(core);
        if (!lies_in_credential(core, cut_before, cut_after, texts) &&
            (plain == core || !lies_in_credential(plain, cut_before, cut_after, texts)))
            continue;
        out.append(masked, copied, begin - copied);
        out.append(REDACTION);
        copied = end;
    }
    if (copied == 0) return masked;
    out.append(masked, copied, std::string::npos);
    return out;
}

}  // namespace wendlow::present
