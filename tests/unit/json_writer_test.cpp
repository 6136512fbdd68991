#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "json/json.hpp"
#include "unicode/unicode.hpp"

using wendlow::json::Json;
using wendlow::json::json_quote;
using wendlow::json::parse_json;
using wendlow::json::to_ascii_sorted_json;
using wendlow::json::to_json_line;
using wendlow::unicode::format_double;

TEST(FormatDouble, ShortestRoundTripWithPointOrExponent) {
    struct Case {
        double value;
        const char* text;
    };
    // The pairs sit on both sides of each change of notation: 9999999999999998.0 keeps its point
    // while 1e16 takes an exponent, and 0.0001 stays plain while 1e-05 does not. Exponents have a
    // sign and at least two digits. Doubles near 1234567890123456.7 are 0.25 apart, so that
    // literal is stored as ...456.75, and the expected short form ends in .8.
    const Case cases[] = {
        {100.0, "100.0"},
        {0.5, "0.5"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {1.0, "1.0"},
        {-2.5, "-2.5"},
        {0.1, "0.1"},
        {0.1 + 0.2, "0.30000000000000004"},
        {1e16, "1e+16"},
        {-1e16, "-1e+16"},
        {9999999999999998.0, "9999999999999998.0"},
        {1234567890123456.7, "1234567890123456.8"},
        {1.5e-7, "1.5e-07"},
        {0.0001, "0.0001"},
        {0.00012345, "0.00012345"},
        {1e-05, "1e-05"},
        {5e-324, "5e-324"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
        {1e22, "1e+22"},
        {1.2345e100, "1.2345e+100"},
        {1700000000000.0, "1700000000000.0"},
        {123.456, "123.456"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
        {std::numeric_limits<double>::infinity(), "Infinity"},
        {-std::numeric_limits<double>::infinity(), "-Infinity"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(wendlow::unicode::format_double(c.value), c.text);
        // NaN never equals itself, so only finite values are read back. Since -0.0 == 0.0, the
        // sign of zero is checked by the text comparison above and not by this one.
        if (std::isfinite(c.value)) {
            EXPECT_EQ(std::strtod(wendlow::unicode::format_double(c.value).c_str(), nullptr), c.value);
        }
    }
}

TEST(JsonLine, SeparatorsAndScalars) {
    Json v = Json::object();
    v.set("s", Json::string("x"));
    v.set("i", Json::integer(-3));
    // Thirty digits do not fit a 64-bit integer, so the number is handed over as text and has to
    // come out digit for digit.
    v.set("big", Json::integer_text("123456789012345678901234567890"));
    v.set("f", Json::number_value(100.0));
    v.set("t", Json::boolean_value(true));
    v.set("n", Json::null());
    v.set("a", Json::array({Json::integer(1), Json::array(), Json::object()}));
    // Members come out in the order they were set. Empty containers have nothing between their
    // brackets, while a comma or colon is followed by one space.
    EXPECT_EQ(to_json_line(v),
              R"({"s": "x", "i": -3, "big": 123456789012345678901234567890, "f": 100.0, "t": true, )"
              R"("n": null, "a": [1, [], {}]})");
}

TEST(JsonLine, EscapesOnlyWhatJsonRequiresAndKeepsNonAscii) {
    struct Case {
        std::string text;
        std::string quoted;
    };
    // The nul case passes its length, 4, because a std::string built from the bare literal would
    // end before the zero byte. Byte 0x7f stays raw here, unlike in the ASCII writer, and U+2028
    // is kept as it is.
    const Case cases[] = {
        {"plain", "\"plain\""},
        {"q\"b\\s/", R"("q\"b\\s/")"},
        {"\n\r\t\b\f", R"("\n\r\t\b\f")"},
        {"esc\x1b[31m", R"("esc\u001b[31m")"},
        {std::string("nul\0", 4), R"("nul\u0000")"},
        {"\x1f\x7f", "\"\\u001f\x7f\""},
        {"é中😀\u2028", "\"é中😀\u2028\""},
        // Bytes that are no UTF-8 come out as replacement characters.
        {"bad\xff\xc3", "\"bad\xEF\xBF\xBD\xEF\xBF\xBD\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(json_quote(c.text), c.quoted);
        EXPECT_EQ(to_json_line(Json::string(c.text)), c.quoted);
    }
}

TEST(JsonLine, ReadsBackToTheSameValue) {
    // The first integer of the second text is 2^64, one more than an unsigned 64-bit integer can
    // hold. The NaN in the first text means the comparison below also relies on two NaN values
    // counting as equal in Json.
    const char* texts[] = {
        R"({"a": [1, 2.5, -0.0, 1e+16, NaN, "x\u0001y"], "b": {"c": null, "d": false}})",
        R"([18446744073709551616, "é\n😀", {}, []])",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        Json v = parse_json(text);
        EXPECT_EQ(parse_json(to_json_line(v)), v);
    }
}

TEST(AsciiSortedJson, SortsKeysByCodePointAndEscapesNonAscii) {
    Json v = parse_json(R"({"b": 1, "a": {"z": [], "é": "ü", "Z": {}}, "😀": "😀", "B": 0.5, "\u00ff": 2})");
    // The outer keys run B (42), a (61), b (62), U+00FF and U+1F600 in hexadecimal code points.
    // The nested object is sorted as well, and U+1F600 is written as a surrogate pair.
    EXPECT_EQ(to_ascii_sorted_json(v),
              R"({"B": 0.5, "a": {"Z": {}, "z": [], "\u00e9": "\u00fc"}, "b": 1, "\u00ff": 2, )"
              R"("\ud83d\ude00": "\ud83d\ude00"})");
    EXPECT_EQ(to_ascii_sorted_json(Json::string("bad\xff")), R"("bad\ufffd")");
    // The literal is split after \x7f because a hex escape takes every hex digit that follows, and
    // the e of esc is one.
    EXPECT_EQ(to_ascii_sorted_json(Json::string("tab\tdel\x7f"
                                                "esc\x1b")),
              R"("tab\tdel\u007fesc\u001b")");
    // Code point order, not UTF-16 order: U+FF61 sorts before U+1F600.
    Json w = parse_json(R"({"😀": 1, "｡": 2})");
    // By UTF-16 units the emoji would come first, since its leading unit D83D is below FF61.
    EXPECT_EQ(to_ascii_sorted_json(w), R"({"\uff61": 2, "\ud83d\ude00": 1})");
}

TEST(AsciiSortedJson, IndentedLayout) {
    Json v = parse_json(
        R"({"sources": [{"name": "x", "roots": ["~/a", "é"], "opt": {}, "n": 1.0}], "empty": []})");
    // Nested empty containers stay on one line even when indenting, and there is no newline after
    // the last brace.
    EXPECT_EQ(to_ascii_sorted_json(v, 2),
              "{\n"
              "  \"empty\": [],\n"
              "  \"sources\": [\n"
              "    {\n"
              "      \"n\": 1.0,\n"
              "      \"name\": \"x\",\n"
              "      \"opt\": {},\n"
              "      \"roots\": [\n"
              "        \"~/a\",\n"
              "        \"\\u00e9\"\n"
              "      ]\n"
              "    }\n"
              "  ]\n"
              "}");
    EXPECT_EQ(to_ascii_sorted_json(Json::object(), 2), "{}");
    EXPECT_EQ(to_ascii_sorted_json(Json::integer(7), 4), "7");
}
