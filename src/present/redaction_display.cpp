// One-line display forms of titles and message texts, and terminal safety.

#include <string>
#include <string_view>

#include "present/redaction.hpp"
#include "unicode/unicode.hpp"

namespace wendlow::present {
namespace {

// The first `keep` code points without trailing whitespace, then `ellipsis`.
std::string cut(std::string_view text, std::size_t keep, std::string_view ellipsis) {
    std::string out(unicode::trim_unicode_whitespace(unicode::codepoint_prefix(text, keep)));
    // Leading whitespace is already gone (the text was collapsed), so the trim
    // only removes a trailing space left by the cut.
    out.append(ellipsis);
    return out;
}

}  // namespace

std::string sanitize_title(std::string_view raw, std::size_t limit) {
    std::string masked;
    if (raw.ends_with(STORED_CUT_MARK))
        masked = redact_cut_text(raw, STORED_CUT_MARK);
    else if (unicode::codepoint_length(raw) >= STORED_TITLE_CHARS)
        masked = redact_cut_text(raw, "");
    else
        masked = redact_secrets(raw);
    std::string title = unicode::collapse_unicode_whitespace(masked);
    if (unicode::codepoint_length(title) <= limit) return title;
    // The ellipsis takes one place of the limit.
    return cut(title, limit > 0 ? limit - 1 : 0, "\u2026");
}

std::string compact_for_display(std::string_view text, std::size_t limit) {
    std::string line = unicode::collapse_unicode_whitespace(text);
    if (unicode::codepoint_length(line) <= limit) return line;
    return cut(line, limit, "...");
}

std::string terminal_safe(std::string_view input) {
    std::string repaired;
    if (!unicode::is_valid_utf8(input)) {
        repaired = unicode::decode_utf8_lossy(input);
        input = repaired;
    }
    static constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(input.size());
    for (std::size_t i = 0; i < input.size(); ++i) {
        auto c = static_cast<unsigned char>(input[i]);
        if (c < 0x20 || c == 0x7F) {
            out.append(REPLACEMENT);
        } else if (c == 0xC2 && i + 1 < input.size() && static_cast<unsigned char>(input[i + 1]) <= 0x9F) {
            // U+0080..U+009F are C2 80..C2 9F in UTF-8.
            out.append(REPLACEMENT);
            ++i;
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

}  // namespace wendlow::present
