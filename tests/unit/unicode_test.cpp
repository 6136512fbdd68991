/*
 * Pins the exact output of the text primitives: lossy UTF-8 decoding, code point counting and
 * slicing, whitespace, lower-casing, and the text of booleans and floats. The larger tests are
 * tables, each row giving an input and the one correct answer, with the input traced or streamed
 * so that a failure names its row. The rows sit at the edges where a rule changes, such as the
 * last valid code point before the surrogates. The results for scalars and lower case follow
 * Python's, so a change that looks harmless in C++ can still break them.
 */
#include "unicode/unicode.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace wendlow::unicode;

namespace {
const std::string R = "\xEF\xBF\xBD";  // U+FFFD
}

// The number of replacements matters, not only their presence. A run of bytes that could still
// have begun a valid sequence becomes one U+FFFD: F0 9F 98 lacks only its last byte, so it gives
// one. E0 80 AF gives three, because 80 may not follow E0 and each byte then stands alone.
TEST(Utf8, LossyDecodingReplacesEachMaximalIllFormedSubpart) {
    struct Case {
        std::string bytes;
        std::string decoded;
    };
    // Literals such as "a\xFF" "b" are split because a hex escape takes in every hex digit after
    // it: unsplit, the b would become part of the escape.
    const Case cases[] = {
        {"plain ascii", "plain ascii"},
        {"é中😀", "é中😀"},
        {"a\xFF"
         "b",
         "a" + R + "b"},
        {"\x80\xBF", R + R},                  // stray continuation bytes, one each
        {"\xC0\xAF", R + R},                  // C0 never starts a sequence
        {"\xE0\x80\xAF", R + R + R},          // overlong: E0 needs A0..BF next
        {"\xED\xA0\x80", R + R + R},          // an encoded surrogate
        {"\xED\x9F\xBF", "\xED\x9F\xBF"},     // U+D7FF is fine
        {"\xF4\x90\x80\x80", R + R + R + R},  // above U+10FFFF
        {"\xF0\x9F\x98", R},                  // truncated at the end: one
        {"\xF0\x9F\x98"
         "x",
         R + "x"},  // truncated before ASCII
        {"\xE4\xB8"
         "\xE4\xB8\xAD",
         R + "\xE4\xB8\xAD"},                         // truncated before a good one
        {"\xF8\x88\x80\x80\x80", R + R + R + R + R},  // five-byte forms are gone
        {"\xC3", R},
        {"ok\xEF\xBF\xBD", "ok" + R},                                   // a real U+FFFD stays one
        {"\xE1\x80\xE2\xF0\x91\x92\xF1\xBF\x41", R + R + R + R + "A"},  // Unicode's own example
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(decode_utf8_lossy(c.bytes), c.decoded);
        // Validity is tied to decoding changing nothing. Looking for U+FFFD in the result would be
        // wrong, since the row with a real one is valid input.
        EXPECT_EQ(is_valid_utf8(c.bytes), c.bytes == c.decoded);
        EXPECT_TRUE(is_valid_utf8(decode_utf8_lossy(c.bytes)));
    }
}

TEST(Utf8, CodePointConversionsRoundTrip) {
    std::string text = "aé中😀";
    std::u32string cps = to_u32(text);
    EXPECT_EQ(cps, (std::u32string{U'a', U'é', U'中', U'😀'}));
    EXPECT_EQ(to_utf8(cps), text);
    std::string out;
    // append_utf8 adds to what is already in the string, so the two calls together leave two
    // replacements.
    append_utf8(out, 0xD800);  // no UTF-8 form: the replacement instead
    append_utf8(out, 0x110000);
    EXPECT_EQ(out, R + R);
    EXPECT_EQ(to_u32("\xFF"), std::u32string(1, 0xFFFD));
}

TEST(Utf8, LengthsAndSlicesCountCodePoints) {
    std::string text = "héllo wörld 😀!";
    // Fourteen code points but 19 bytes: é and ö take two bytes each and the emoji four. Counting
    // from zero, w is at 6, the emoji at 12 and the exclamation mark at 13, which the slices below
    // rely on.
    EXPECT_EQ(codepoint_length(text), 14u);
    EXPECT_EQ(codepoint_length(""), 0u);
    EXPECT_EQ(codepoint_prefix(text, 2), "hé");
    EXPECT_EQ(codepoint_prefix(text, 100), text);
    EXPECT_EQ(codepoint_prefix(text, 0), "");
    EXPECT_EQ(codepoint_slice(text, 6, 5), "wörld");
    EXPECT_EQ(codepoint_slice(text, 12), "😀!");
    // A count past the end is cut to what is left, and a start past the end gives an empty string
    // rather than an error.
    EXPECT_EQ(codepoint_slice(text, 13, 10), "!");
    EXPECT_EQ(codepoint_slice(text, 20, 3), "");
    // Long ASCII stretches take the eight-bytes-at-a-time path.
    std::string ascii(1000, 'a');
    // The é is code point 1001 and takes bytes 1001 and 1002, so the cut must come after byte
    // 1002. A fast path that counted bytes here would split the letter.
    EXPECT_EQ(codepoint_prefix(ascii + "é" + ascii, 1001), ascii + "é");
}

TEST(UnicodeWhitespace, ExactSet) {
    const char32_t spaces[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x1C,   0x1D,
                               0x1E,   0x1F,   0x20,   0x85,   0xA0,   0x1680, 0x2000,
                               0x2005, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
    // Mostly the direct neighbours of the ranges above: 08 and 0E enclose 09 to 0D, 1B and 21
    // enclose 1C to 20, and 200B follows 200A. A range widened by one fails here. The zero-width
    // characters 200B and FEFF are not whitespace.
    const char32_t others[] = {0x00,   0x08,   0x0E,   0x1B,   0x21,   0x84,   0x86,   0x180E,
                               0x200B, 0x200C, 0x2027, 0x202A, 0x2060, 0xFEFF, 0x3001, 'a'};
    for (char32_t c : spaces) EXPECT_TRUE(is_unicode_whitespace(c)) << std::hex << static_cast<unsigned>(c);
    for (char32_t c : others) EXPECT_FALSE(is_unicode_whitespace(c)) << std::hex << static_cast<unsigned>(c);
}

TEST(UnicodeWhitespace, TrimAndCollapse) {
    struct Case {
        std::string text;
        std::string trimmed;
        std::string collapsed;
    };
    // Trimming touches the ends only and leaves inner runs byte for byte. Collapsing also trims,
    // then turns each inner run, whatever its characters, into one plain space: U+00A0 U+2003
    // between x and y becomes a single space.
    const Case cases[] = {
        {"", "", ""},
        {" \t\n", "", ""},
        {"  a  b  ", "a  b", "a b"},
        {"\u3000x\u00a0\u2003y\u2029", "x\u00a0\u2003y", "x y"},
        {"\u200bz\ufeff", "\u200bz\ufeff", "\u200bz\ufeff"},
        {"\x1c"
         "a\x1f\x1e"
         "b\u0085",
         "a\x1f\x1e"
         "b",
         "a b"},
        {"é \n中", "é \n中", "é 中"},
        {"\u2029", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(trim_unicode_whitespace(c.text), c.trimmed);
        EXPECT_EQ(collapse_unicode_whitespace(c.text), c.collapsed);
    }
}

TEST(UnicodeLower, FullMappingLikePythonStrLower) {
    struct Case {
        std::string text;
        std::string lowered;
    };
    // Lower-casing depends on neighbours and can change the length. Sigma becomes ς at the end of
    // a word, but σ when it begins one or stands alone, so mapping one character at a time is not
    // enough. The dotted İ grows from two bytes to three.
    const Case cases[] = {
        {"MESSAGE-ID", "message-id"},
        {"messageId", "messageid"},
        {"ÀÉÎ", "àéî"},
        {"İ", "i\u0307"},                      // dotted capital I lowers to two code points
        {"ΟΔΟΣ", "\u03bf\u03b4\u03bf\u03c2"},  // final sigma
        {"ΣΑ", "σα"},
        {"Σ", "σ"},
        {"ẞ", "ß"},
        {"ǅ", "ǆ"},
        {"Ａ", "ａ"},
        {"𐐀", "𐐨"},  // beyond the BMP
        {"already lower é", "already lower é"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(unicode_lower(c.text), c.lowered);
    }
}

TEST(ScalarText, BoolsAndFloats) {
    EXPECT_EQ(python_bool_text(true), "True");
    EXPECT_EQ(python_bool_text(false), "False");
    struct Case {
        double value;
        const char* text;
    };
    // Rows come in pairs around the points where the notation changes: 9999999999999998.0 is
    // written out but 1e16 gets an exponent, and 0.0001 is written out but 0.00001 is not.
    // Exponents have at least two digits, and whole numbers keep their ".0".
    const Case cases[] = {
        {1700000000000.0, "1700000000000.0"},
        {0.5, "0.5"},
        {1e16, "1e+16"},
        {1.5e-07, "1.5e-07"},
        {-0.0, "-0.0"},
        {0.0001, "0.0001"},
        {1e-05, "1e-05"},
        {9999999999999998.0, "9999999999999998.0"},
        {5e-324, "5e-324"},
        {std::nan(""), "nan"},
        {HUGE_VAL, "inf"},
        {-HUGE_VAL, "-inf"},
    };
    // Comparing texts rather than numbers lets NaN be checked, which never equals itself, and
    // tells -0.0 from 0.0, which compare equal.
    for (const auto& c : cases) EXPECT_EQ(python_float_text(c.value), c.text) << c.text;
}
