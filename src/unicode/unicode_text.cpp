// Whitespace, lower-casing and the text form of scalars.

#include <unicode/ucasemap.h>
#include <unicode/utypes.h>

#include <cmath>
#include <memory>
#include <string>
#include <string_view>

#include "unicode/unicode.hpp"

namespace wendlow::unicode {
namespace {

bool is_ascii_space(unsigned char c) { return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20); }

// Byte offset where the code point that ends just before `end` begins.
std::size_t previous_start(std::string_view s, std::size_t end) {
    std::size_t pos = end - 1;
    std::size_t floor = end >= 4 ? end - 4 : 0;
    while (pos > floor && (static_cast<unsigned char>(s[pos]) & 0xC0) == 0x80) --pos;
    return pos;
}

// Length in bytes of the whitespace character at `pos`, or 0.
std::size_t whitespace_at(std::string_view s, std::size_t pos) {
    auto c = static_cast<unsigned char>(s[pos]);
    if (c < 0x80) return is_ascii_space(c) ? 1 : 0;
    // Every non-ASCII whitespace character begins with C2, E1, E2 or E3.
    if (c != 0xC2 && c != 0xE1 && c != 0xE2 && c != 0xE3) return 0;
    std::size_t next = pos;
    char32_t cp = next_code_point(s, next);
    return is_unicode_whitespace(cp) ? next - pos : 0;
}

}  // namespace

bool is_unicode_whitespace(char32_t cp) {
    if (cp < 0x80) return is_ascii_space(static_cast<unsigned char>(cp));
    switch (cp) {
        case 0x85:
        case 0xA0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000:
            return true;
        default:
            return cp >= 0x2000 && cp <= 0x200A;
    }
}

std::string_view trim_unicode_whitespace(std::string_view s) {
    std::size_t begin = 0;
    while (begin < s.size()) {
        std::size_t n = whitespace_at(s, begin);
        if (n == 0) break;
        begin += n;
    }
    std::size_t end = s.size();
    while (end > begin) {
        std::size_t start = previous_start(s, end);
        if (start < begin || whitespace_at(s, start) != end - start) break;
        end = start;
    }
    return s.substr(begin, end - begin);
}

std::string collapse_unicode_whitespace(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    bool pending_space = false;
    std::size_t pos = 0;
    while (pos < s.size()) {
        std::size_t n = whitespace_at(s, pos);
        if (n > 0) {
            pending_space = !out.empty();
            pos += n;
            continue;
        }
        if (pending_space) {
            out.push_back(' ');
            pending_space = false;
        }
        // Copy the whole character so that multi-byte sequences stay intact.
        std::size_t next = pos + 1;
        while (next < s.size() && (static_cast<unsigned char>(s[next]) & 0xC0) == 0x80) ++next;
        out.append(s.data() + pos, next - pos);
        pos = next;
    }
    return out;
}

std::string unicode_lower(std::string_view s) {
    std::string out(s);
    bool ascii = true;
    for (char& c : out) {
        auto u = static_cast<unsigned char>(c);
        if (u >= 0x80) {
            ascii = false;
            break;
        }
        if (u >= 'A' && u <= 'Z') c = static_cast<char>(u + 32);
    }
    if (ascii) return out;

    // The root locale gives the language-neutral full mapping, including the
    // context-dependent final sigma and the two-character lower case of U+0130.
    static const std::unique_ptr<UCaseMap, void (*)(UCaseMap*)> case_map = [] {
        UErrorCode status = U_ZERO_ERROR;
        UCaseMap* map = ucasemap_open("", 0, &status);
        return std::unique_ptr<UCaseMap, void (*)(UCaseMap*)>(U_SUCCESS(status) ? map : nullptr,
                                                              ucasemap_close);
    }();
    if (!case_map || s.size() > INT32_MAX / 4) return std::string(s);
    // Lower-casing grows UTF-8 by at most a factor of 3/2; start with room for it.
    std::string lowered(s.size() + s.size() / 2 + 16, '\0');
    UErrorCode status = U_ZERO_ERROR;
    int32_t length =
        ucasemap_utf8ToLower(case_map.get(), lowered.data(), static_cast<int32_t>(lowered.size()), s.data(),
                             static_cast<int32_t>(s.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        lowered.assign(static_cast<std::size_t>(length) + 1, '\0');
        status = U_ZERO_ERROR;
        length = ucasemap_utf8ToLower(case_map.get(), lowered.data(), static_cast<int32_t>(lowered.size()),
                                      s.data(), static_cast<int32_t>(s.size()), &status);
    }
    if (U_FAILURE(status)) return std::string(s);
    lowered.resize(static_cast<std::size_t>(length));
    return lowered;
}

}  // namespace wendlow::unicode
