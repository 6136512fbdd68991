#pragma once
// UTF-8 and Unicode helpers. Every length, cut and limit in the program counts
// code points, never bytes; whitespace is one fixed Unicode set.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace wendlow::unicode {

// Replaces every ill-formed byte sequence with U+FFFD, one replacement per
// maximal ill-formed subsequence (the Unicode recommendation).
std::string decode_utf8_lossy(std::string_view bytes);
// True when the bytes are well-formed UTF-8 (no surrogates, no overlongs).
bool is_valid_utf8(std::string_view bytes);
// True when every byte is below 0x80. Eight bytes at a time (the build's
// optimization level does not vectorize the plain loop): the indexes and the
// typo scan test every row they read with it.
inline bool is_ascii(std::string_view text) {
    std::uint64_t seen = 0;
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t bytes;
        std::memcpy(&bytes, text.data() + i, 8);
        seen |= bytes;
    }
    for (; i < text.size(); ++i) seen |= static_cast<unsigned char>(text[i]);
    return (seen & 0x8080808080808080ULL) == 0;
}

// The code point that starts at byte `pos`, advancing `pos` past it. An
// ill-formed sequence yields U+FFFD and advances past its maximal subpart, so
// a loop over any bytes ends. `pos` must be below the text's size.
char32_t next_code_point(std::string_view utf8, std::size_t& pos);

// Code points of UTF-8 text (ill-formed sequences as U+FFFD).
std::u32string to_u32(std::string_view utf8);
std::string to_utf8(std::u32string_view text);
void append_utf8(std::string& out, char32_t code_point);

std::size_t codepoint_length(std::string_view utf8);
// The code points [start, start + count) of the text (clamped to its end).
std::string_view codepoint_slice(std::string_view utf8, std::size_t start,
                                 std::size_t count = std::string_view::npos);
// The first `count` code points.
std::string_view codepoint_prefix(std::string_view utf8, std::size_t count);

// U+0009..U+000D, U+001C..U+001F, U+0020, U+0085, U+00A0, U+1680, U+2000..U+200A,
// U+2028, U+2029, U+202F, U+205F, U+3000. Not U+200B, not U+FEFF.
bool is_unicode_whitespace(char32_t code_point);
std::string_view trim_unicode_whitespace(std::string_view utf8);
// Every run of whitespace becomes one space, and the ends are trimmed.
std::string collapse_unicode_whitespace(std::string_view utf8);

// Full Unicode lower-case mapping (İ becomes i + U+0307, final sigma handled).
std::string unicode_lower(std::string_view utf8);

// The text form of scalars: "True"/"False", and floats as the shortest
// round-trip decimal, positional for 1e-4 <= |x| < 1e16 (with ".0" when whole),
// otherwise mantissa and exponent of at least two digits ("1e+16", "1.5e-07").
// The shortest decimal text that reads back as the same double, always with a
// point or an exponent: 100.0, 0.5, 1e+16, 1.5e-07, NaN, Infinity, -Infinity.
std::string format_double(double value);

std::string python_bool_text(bool value);
std::string python_float_text(double value);

}  // namespace wendlow::unicode
