/*
 * Checks how JSON text becomes a Json tree and how broken text is refused. Most tests parse a
 * short literal and inspect kind, text, number, items or members; integers carry their digits in
 * text as well as a double in number, so both are compared. Failures are checked through both
 * entry points: parse_json throws JsonSyntaxError with a position, while try_parse_json returns an
 * empty optional. Several inputs mix overflowing numbers, lone surrogates and non-finite literals,
 * because handling one of them must not disturb the rest of the text.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "json/json.hpp"

using wendlow::json::Json;
using wendlow::json::JsonKind;
using wendlow::json::JsonSyntaxError;
using wendlow::json::parse_json;
using wendlow::json::try_parse_json;

namespace {

// Returns the names in stored order, so comparing the result checks order and duplicates together.
std::vector<std::string> member_names(const Json& object) {
    std::vector<std::string> names;
    for (const auto& [name, value] : object.members) names.push_back(name);
    return names;
}

}  // namespace

TEST(JsonReader, KeepsMemberOrderAndNesting) {
    Json v = parse_json(R"({"z": 1, "a": [true, false, null, "s"], "m": {"y": {}, "b": []}})");
    ASSERT_TRUE(v.is_object());
    EXPECT_EQ(member_names(v), (std::vector<std::string>{"z", "a", "m"}));
    const Json* a = v.find("a");
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->items.size(), 4u);
    EXPECT_TRUE(a->items[0].is_bool() && a->items[0].boolean);
    EXPECT_TRUE(a->items[1].is_bool() && !a->items[1].boolean);
    EXPECT_TRUE(a->items[2].is_null());
    EXPECT_EQ(a->items[3].text, "s");
    EXPECT_EQ(member_names(*v.find("m")), (std::vector<std::string>{"y", "b"}));
    EXPECT_TRUE(v.find("m")->find("y")->is_object());
    EXPECT_TRUE(v.find("m")->find("b")->is_array());
}

// A repeated name overwrites the value in place: "a" stays first though its last value comes
// third, and no second member is added.
TEST(JsonReader, RepeatedNameKeepsLastValueAtFirstPosition) {
    Json v = parse_json(R"({"a": 1, "b": 2, "a": {"x": 3}, "c": 4, "b": "last"})");
    EXPECT_EQ(member_names(v), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(v.find("a")->find("x")->text, "3");
    EXPECT_EQ(v.find("b")->text, "last");

    // Objects too large for the member-by-member check take the other path.
    std::string big = "{";
    // Builds k0 to k99, so that each name's index equals its number and a moved member would show.
    for (int i = 0; i < 100; ++i) big += "\"k" + std::to_string(i) + "\": " + std::to_string(i) + ", ";
    // k3 is repeated twice and k70 once; the count must stay 100 and k3 must end with "third", not
    // the "again" in between.
    big += R"("k3": "again", "k70": "again", "k3": "third"})";
    Json w = parse_json(big);
    ASSERT_EQ(w.members.size(), 100u);
    EXPECT_EQ(w.members[3].first, "k3");
    EXPECT_EQ(w.members[3].second.text, "third");
    EXPECT_EQ(w.members[70].second.text, "again");
    EXPECT_EQ(w.members[99].first, "k99");
}

// An integer keeps its digits in text even where the double has to round, while a fraction or
// exponent makes the value a Number. As an integer "-0" loses its sign and reads "0", but "-0.0"
// keeps it. 9007199254740993.0 lies halfway between two doubles and rounds to the even one,
// 9007199254740992.
TEST(JsonReader, NumbersKeepIntegerTextAndReadFractionsExactly) {
    struct Case {
        const char* text;
        JsonKind kind;
        const char* integer_text;  // for integers
        double value;
    };
    const Case cases[] = {
        {"0", JsonKind::Integer, "0", 0.0},
        {"-0", JsonKind::Integer, "0", 0.0},
        {"-17", JsonKind::Integer, "-17", -17.0},
        {"9223372036854775807", JsonKind::Integer, "9223372036854775807", 9223372036854775807.0},
        {"18446744073709551616", JsonKind::Integer, "18446744073709551616", 18446744073709551616.0},
        {"-123456789012345678901234567890", JsonKind::Integer, "-123456789012345678901234567890",
         -123456789012345678901234567890.0},
        {"1.5", JsonKind::Number, nullptr, 1.5},
        {"-0.0", JsonKind::Number, nullptr, -0.0},
        {"1e2", JsonKind::Number, nullptr, 100.0},
        {"1E-7", JsonKind::Number, nullptr, 1e-7},
        {"0.1", JsonKind::Number, nullptr, 0.1},
        {"5e-324", JsonKind::Number, nullptr, 5e-324},
        {"1e-400", JsonKind::Number, nullptr, 0.0},
        {"2.2250738585072011e-308", JsonKind::Number, nullptr, 2.2250738585072011e-308},
        {"9007199254740993.0", JsonKind::Number, nullptr, 9007199254740992.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Json v = parse_json(c.text);
        ASSERT_EQ(v.kind, c.kind);
        EXPECT_EQ(v.number, c.value);
        // 0.0 and -0.0 compare equal, so the sign needs its own check.
        EXPECT_EQ(std::signbit(v.number), std::signbit(c.value));
        if (c.integer_text) {
            EXPECT_EQ(v.text, c.integer_text);
        }
    }
    // INT64_MAX still converts; one more gives no value instead of wrapping or clamping.
    EXPECT_EQ(parse_json("9223372036854775807").as_int64(), INT64_MAX);
    EXPECT_EQ(parse_json("9223372036854775808").as_int64(), std::nullopt);
}

TEST(JsonReader, NumbersBeyondTheDoubleRangeAreStillRead) {
    std::string digits400(400, '7');
    // The string member holds an escaped quote followed by text that looks like an overflowing
    // number. It must come back unchanged, so number handling has to know where strings really
    // end.
    Json v = parse_json("{\"big\": -" + digits400 +
                        R"(, "s": "x\"1e999 -0", "e": [1e400, -1E+999, 1e-999, 2.5, 0], )" +
                        R"("n": NaN, "i": -Infinity, "t": true})");
    // 400 digits are beyond a double, so number becomes -INFINITY, yet the kind stays Integer and
    // text keeps each digit.
    EXPECT_EQ(v.find("big")->kind, JsonKind::Integer);
    EXPECT_EQ(v.find("big")->text, "-" + digits400);
    EXPECT_EQ(v.find("big")->number, -INFINITY);
    EXPECT_EQ(v.find("s")->text, "x\"1e999 -0");
    const auto& e = v.find("e")->items;
    ASSERT_EQ(e.size(), 5u);
    EXPECT_EQ(e[0].number, INFINITY);
    EXPECT_EQ(e[1].number, -INFINITY);
    // Too small a magnitude becomes zero, whereas too large a one becomes an infinity of the
    // matching sign.
    EXPECT_EQ(e[2].number, 0.0);
    EXPECT_EQ(e[3].number, 2.5);
    EXPECT_EQ(e[4].text, "0");
    EXPECT_TRUE(std::isnan(v.find("n")->number));
    EXPECT_EQ(v.find("i")->number, -INFINITY);
    EXPECT_TRUE(v.find("t")->boolean);
    // Together with a lone surrogate, which takes another rewrite.
    Json w = parse_json(R"(["\ud800", 1e400])");
    EXPECT_EQ(w.items[0].text, "\xEF\xBF\xBD");
    EXPECT_EQ(w.items[1].number, INFINITY);
    // Broken texts stay broken, and their error is reported.
    for (const char* bad : {"[1e400, 01]", "[1e400,]", "[1e400 2]", "[1e400, 1.]", "[1e400, -]",
                            "[1e400, Inf]", "1e400 x", "[1e400, 1e]"}) {
        // Each text pairs an overflowing number, acceptable by itself, with a separate syntax
        // error, which must still be found after the overflow is dealt with.
        SCOPED_TRACE(bad);
        EXPECT_FALSE(try_parse_json(bad).has_value());
        EXPECT_THROW(parse_json(bad), JsonSyntaxError);
    }
}

TEST(JsonReader, NonFiniteLiteralsAreFractionalNumbers) {
    Json v = parse_json("[NaN, Infinity, -Infinity]");
    ASSERT_EQ(v.items.size(), 3u);
    // Non-finite values count as floats, so callers that test is_float must be ready for NaN and
    // infinities.
    for (const auto& item : v.items) EXPECT_TRUE(item.is_float());
    EXPECT_TRUE(std::isnan(v.items[0].number));
    EXPECT_EQ(v.items[1].number, INFINITY);
    EXPECT_EQ(v.items[2].number, -INFINITY);
    // Spellings other tools accept but JSON readers of this kind do not.
    for (const char* bad : {"-NaN", "Inf", "-Inf", "nan", "infinity", "+1", "NaNa"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(try_parse_json(bad).has_value());
    }
}

TEST(JsonReader, LoneSurrogateEscapesBecomeReplacementCharacters) {
    struct Case {
        const char* json;
        const char* expected;
    };
    const Case cases[] = {
        {R"("\ud800")", "\xEF\xBF\xBD"},
        {R"("a\uDBFFb")",
         "a\xEF\xBF\xBD"
         "b"},
        {R"("\udc00")", "\xEF\xBF\xBD"},
        {R"("x\uDFFFy\uDC80")", "x\xEF\xBF\xBDy\xEF\xBF\xBD"},
        {R"("\ud800\ud800")", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {R"("\ud800\u0041")",
         "\xEF\xBF\xBD"
         "A"},
        {R"("\udc00\ud83d\ude00")", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
        {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
        // An escaped backslash followed by text that only looks like an escape.
        {R"("\\ud800\ud800")", "\\ud800\xEF\xBF\xBD"},
        // A real character that happens to encode near the surrogates stays.
        {"\"\xED\x9F\xBF\"", "\xED\x9F\xBF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        Json v = parse_json(c.json);
        EXPECT_EQ(v.text, c.expected);
    }
    // Member names go through the same replacement as values.
    Json keyed = parse_json(R"({"k\ud800": "\udc00", "n": 1})");
    EXPECT_EQ(keyed.members[0].first, "k\xEF\xBF\xBD");
    EXPECT_EQ(keyed.members[0].second.text, "\xEF\xBF\xBD");
}

TEST(JsonReader, StringsKeepEscapesAndNonAscii) {
    Json v = parse_json(R"(["\"\\\/\b\f\n\r\t", "\u00e9\u4e2d", "é中😀", "nul\u0000inside"])");
    EXPECT_EQ(v.items[0].text, "\"\\/\b\f\n\r\t");
    EXPECT_EQ(v.items[1].text, "\xC3\xA9\xE4\xB8\xAD");
    EXPECT_EQ(v.items[2].text, "é中😀");
    // The explicit length 10 is needed, since a std::string built from the bare literal would stop
    // at the NUL after "nul".
    EXPECT_EQ(v.items[3].text, std::string("nul\0inside", 10));
}

// Lines and columns start at 1, and the column is counted from the last newline. An unterminated
// string is reported at its opening quote, not at the end of the text: in the "open} case that is
// column 20. Missing input is reported just past the end, so three spaces give column 4.
TEST(JsonReader, SyntaxErrorsReportLineAndColumn) {
    struct Case {
        std::string text;
        std::size_t line;
        std::size_t column;
        const char* message_start;
    };
    // The last case passes its length, 11, so that the NUL and the braces after it belong to the
    // text. The NUL is then extra data at column 9 and does not end the input.
    const Case cases[] = {
        {"", 1, 1, "Expecting value"},
        {"   ", 1, 4, "Expecting value"},
        {"{\"a\": 1} x", 1, 10, "Extra data"},
        {"[1, 2] [3]", 1, 8, "Extra data"},
        {"{\n  \"a\": 1,\n  \"b\": ?\n}", 3, 8, "Expecting value"},
        {"{\n  \"é\": 1\n  \"b\": 2}", 3, 3, "Expecting ',' delimiter"},
        {"{\"a\" 1}", 1, 6, "Expecting ':' delimiter"},
        {"{'a': 1}", 1, 2, "Expecting property name enclosed in double quotes"},
        {"[1, 2,]", 1, 7, "Expecting value"},
        {"\"abc", 1, 1, "Unterminated string starting at"},
        {"{\"a\": \"x\\\"y\", \"b\": \"open}", 1, 20, "Unterminated string starting at"},
        {"\"a\tb\"", 1, 3, "Invalid control character at"},
        {"\"\\q\"", 1, 2, "Invalid \\escape"},
        {"[1 2]", 1, 4, "Expecting ',' delimiter"},
        {"-", 1, 2, "Expecting value"},
        {"1.", 1, 3, "Invalid number"},
        {"tru", 1, 1, "Expecting value"},
        {std::string("{\"a\": 1}\0{}", 11), 1, 9, "Extra data"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            parse_json(c.text);
            ADD_FAILURE() << "no error";
        } catch (const JsonSyntaxError& e) {
            EXPECT_EQ(e.line, c.line);
            EXPECT_EQ(e.column, c.column);
            // rfind with position 0 tests for a prefix, because what() also carries the position
            // after the description.
            EXPECT_EQ(std::string(e.what()).rfind(c.message_start, 0), 0u) << e.what();
        }
        EXPECT_FALSE(try_parse_json(c.text).has_value());
    }
}

TEST(JsonReader, ErrorMessageNamesLineColumnAndCharacterOffset) {
    try {
        parse_json("[1,\n  x]");
        FAIL();
    } catch (const JsonSyntaxError& e) {
        // The character offset starts at 0, unlike line and column: "[1," is 0 to 2, the newline
        // 3, two spaces 4 and 5, and x is 6. The description field holds the message without the
        // position.
        EXPECT_STREQ(e.what(), "Expecting value: line 2 column 3 (char 6)");
        EXPECT_EQ(e.description, "Expecting value");
    }
}

TEST(JsonReader, SurroundingWhitespaceAndScalarsAtTheTop) {
    EXPECT_EQ(parse_json(" \t\r\n{}\n "), Json::object());
    EXPECT_EQ(parse_json("\"x\"").text, "x");
    EXPECT_TRUE(parse_json("null").is_null());
    EXPECT_EQ(parse_json("42").text, "42");
}

TEST(JsonReader, NestingBeyondTheLimitIsASyntaxErrorNotACrash) {
    // 500 levels must still parse, so a lower nesting limit would break this test.
    std::string fine(500, '[');
    fine += std::string(500, ']');
    EXPECT_TRUE(try_parse_json(fine).has_value());

    // The brackets are balanced, so depth is the sole reason to refuse this text.
    std::string deep(100000, '[');
    deep += std::string(100000, ']');
    EXPECT_FALSE(try_parse_json(deep).has_value());
    EXPECT_THROW(parse_json(deep), JsonSyntaxError);
}

TEST(JsonReader, ReusedAfterFailuresAndOnLongStrings) {
    // The reader keeps a scratch buffer between calls; a failed parse must not
    // leak into the next one.
    EXPECT_FALSE(try_parse_json(R"({"a": "\ud800", )").has_value());
    // The backslash and n at 5000 and 5001 decode to one newline, so the result is one character
    // shorter than the input and the newline sits at index 5000.
    std::string long_text(100000, 'x');
    long_text[5000] = '\\';
    long_text[5001] = 'n';
    Json v = parse_json("{\"t\": \"" + long_text + "\"}");
    ASSERT_EQ(v.find("t")->text.size(), long_text.size() - 1);
    EXPECT_EQ(v.find("t")->text[5000], '\n');
    // A short parse straight after the long one must show nothing left over from it.
    EXPECT_EQ(parse_json(R"({"b": 2})").find("b")->text, "2");
}
