// UTF-8 decoding, validation and code-point counting.
//
// Ill-formed input is decoded the way Unicode recommends: each maximal subpart
// of an ill-formed sequence (the longest prefix that could still have begun a
// well-formed sequence, or one byte) becomes one U+FFFD. The allowed range of
// the second byte depends on the lead byte, which is how overlongs (E0 80..9F,
// F0 80..8F), surrogates (ED A0..BF) and code points above U+10FFFF (F4 90..)
// are refused. Pure ASCII stretches are skipped eight bytes at a time.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "unicode/unicode.hpp"

namespace wendlow::unicode {
namespace {

constexpr char32_t REPLACEMENT = 0xFFFD;

// Length of the leading pure-ASCII stretch from `pos`, checked eight bytes at a time.
std::size_t skip_ascii(std::string_view s, std::size_t pos) {
    while (pos + 8 <= s.size()) {
        std::uint64_t block;
        std::memcpy(&block, s.data() + pos, 8);
        if (block & 0x8080808080808080ULL) break;
        pos += 8;
    }
    while (pos < s.size() && static_cast<unsigned char>(s[pos]) < 0x80) ++pos;
    return pos;
}

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

}  // namespace

char32_t next_code_point(std::string_view s, std::size_t& pos) {
    auto b0 = static_cast<unsigned char>(s[pos]);
    if (b0 < 0x80) {
        ++pos;
        return b0;
    }
    int need;
    unsigned lo = 0x80, hi = 0xBF;
    char32_t cp;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        cp = b0 & 0x0F;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        cp = b0 & 0x07;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        ++pos;
        return REPLACEMENT;
    }
    std::size_t i = pos + 1;
    for (int k = 0; k < need; ++k) {
        if (i >= s.size()) {
            pos = i;
            return REPLACEMENT;
        }
        auto b = static_cast<unsigned char>(s[i]);
        if (b < lo || b > hi) {
            pos = i;  // the offending byte starts the next sequence
            return REPLACEMENT;
        }
        cp = (cp << 6) | (b & 0x3F);
        ++i;
        lo = 0x80;
        hi = 0xBF;
    }
    pos = i;
    return cp;
}

bool is_valid_utf8(std::string_view bytes) {
    std::size_t pos = 0;
    while (true) {
        pos = skip_ascii(bytes, pos);
        if (pos >= bytes.size()) return true;
        std::size_t start = pos;
        char32_t cp = next_code_point(bytes, pos);
        // U+FFFD itself is three bytes; a replacement from fewer means ill-formed.
        if (cp == REPLACEMENT && (pos - start != 3 || bytes.compare(start, 3, "\xEF\xBF\xBD") != 0))
            return false;
    }
}

std::string decode_utf8_lossy(std::string_view bytes) {
    std::size_t pos = skip_ascii(bytes, 0);
    if (pos == bytes.size() || is_valid_utf8(bytes.substr(pos))) return std::string(bytes);
    std::string out;
    out.reserve(bytes.size() + 16);
    out.append(bytes.data(), pos);
    while (pos < bytes.size()) {
        std::size_t ascii_end = skip_ascii(bytes, pos);
        out.append(bytes.data() + pos, ascii_end - pos);
        pos = ascii_end;
        if (pos >= bytes.size()) break;
        std::size_t start = pos;
        char32_t cp = next_code_point(bytes, pos);
        if (cp == REPLACEMENT)
            append_utf8(out, REPLACEMENT);
        else
            out.append(bytes.data() + start, pos - start);
    }
    return out;
}

void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        if (cp >= 0xD800 && cp <= 0xDFFF) cp = REPLACEMENT;  // no UTF-8 form
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp <= 0x10FFFF) {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        append_utf8(out, REPLACEMENT);
    }
}

std::u32string to_u32(std::string_view utf8) {
    std::u32string out;
    out.reserve(utf8.size());
    std::size_t pos = 0;
    while (pos < utf8.size()) out.push_back(next_code_point(utf8, pos));
    return out;
}

std::string to_utf8(std::u32string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t cp : text) append_utf8(out, cp);
    return out;
}

std::size_t codepoint_length(std::string_view utf8) {
    std::size_t n = 0;
    for (char c : utf8) n += !is_continuation(static_cast<unsigned char>(c));
    return n;
}

namespace {
// Byte offset after skipping `count` code points from `pos`.
std::size_t advance_code_points(std::string_view s, std::size_t pos, std::size_t count) {
    while (count > 0 && pos < s.size()) {
        std::size_t ascii_end = skip_ascii(s, pos);
        if (ascii_end > pos) {
            std::size_t step = std::min(count, ascii_end - pos);
            pos += step;
            count -= step;
            continue;
        }
        ++pos;
        while (pos < s.size() && is_continuation(static_cast<unsigned char>(s[pos]))) ++pos;
        --count;
    }
    return pos;
}
}  // namespace

std::string_view codepoint_slice(std::string_view utf8, std::size_t start, std::size_t count) {
    std::size_t from = advance_code_points(utf8, 0, start);
    if (count == std::string_view::npos) return utf8.substr(from);
    std::size_t to = advance_code_points(utf8, from, count);
    return utf8.substr(from, to - from);
}

std::string_view codepoint_prefix(std::string_view utf8, std::size_t count) {
    return utf8.substr(0, advance_code_points(utf8, 0, count));
}

}  // namespace wendlow::unicode
