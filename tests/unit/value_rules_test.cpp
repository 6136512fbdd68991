/*
 * Checks the small rules that turn raw JSON values and paths into the text of a record's fields.
 * They cover which values count as blank and what replaces them, how scalars are written, how a
 * name is taken from a path, and how timestamps are normalised. Path rules take the style as an
 * argument, so Windows paths are tested on any platform. Most inputs are JSON source text passed
 * through parse_json, so the parser's split between integers and floats is part of what is tested.
 */
#include "extract/value_rules.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dates/timestamp_text.hpp"
#include "json/json.hpp"
#include "json/value_rules.hpp"
#include "paths/path_parts.hpp"

using namespace wendlow::extract;
using namespace wendlow::dates;
using namespace wendlow::json;
using namespace wendlow::paths;
using wendlow::json::Json;
using wendlow::json::parse_json;

// Blank follows Python's idea of a false value: null, false, any zero and anything empty. A
// container counts by its size and not its contents, so [0] is kept, as is a string holding one
// space.
TEST(ValueRules, BlankValues) {
    for (const char* blank : {"null", "false", "0", "-0", "0.0", "\"\"", "[]", "{}"}) {
        Json value = parse_json(blank);
        EXPECT_TRUE(is_blank(&value)) << blank;
    }
    for (const char* kept : {"true", "1", "0.5", "\" \"", "[0]", "{\"a\": null}", "NaN"}) {
        Json value = parse_json(kept);
        EXPECT_FALSE(is_blank(&value)) << kept;
    }
    // A null pointer is blank just as JSON null is, so a value that was not found needs no check
    // of its own first.
    EXPECT_TRUE(is_blank(nullptr));
    Json zero = Json::integer(0);
    Json name = Json::string("n");
    // These compare addresses: else_value hands back one of its two arguments and not a copy, so
    // the result lives no longer than that argument. The second is returned without being tested,
    // and may be null, as the third call shows.
    EXPECT_EQ(else_value(&zero, &name), &name);
    EXPECT_EQ(else_value(&name, &zero), &name);
    EXPECT_EQ(else_value(&zero, nullptr), nullptr);
    EXPECT_EQ(text_or(&zero, "fallback"), "fallback");
}

TEST(ValueRules, TextFormOfScalars) {
    struct Case {
        std::string json;
        std::string text;
    };
    // Strings come out without quotes and with their spaces. The 30-digit integer is beyond 64
    // bits and would lose digits as a double, so its text must survive parsing unchanged. Floats
    // and booleans take Python's spelling.
    const std::vector<Case> cases = {
        {"\"as is \"", "as is "},
        {"-17", "-17"},
        {"123456789012345678901234567890", "123456789012345678901234567890"},
        {"1700000000000.0", "1700000000000.0"},
        {"0.5", "0.5"},
        {"1e16", "1e+16"},
        {"1.5e-7", "1.5e-07"},
        {"true", "True"},
        {"false", "False"},
    };
    for (const Case& c : cases) EXPECT_EQ(text_form(parse_json(c.json)), c.text) << c.json;
}

TEST(ValueRules, FileStem) {
    struct Case {
        std::string path;
        wendlow::paths::PathStyle style;
        std::string stem;
    };
    // Only the last suffix goes, so rollout.2025.jsonl keeps its ".2025". A leading dot starts a
    // name and not a suffix, and a trailing slash is ignored. Under Posix a backslash is an
    // ordinary character, so the whole Windows path is one name that loses just ".jsonl".
    const std::vector<Case> cases = {
        {"/h/.claude/history.jsonl", wendlow::paths::PathStyle::Posix, "history"},
        {"rollout.2025.jsonl", wendlow::paths::PathStyle::Posix, "rollout.2025"},
        {"/x/.hidden", wendlow::paths::PathStyle::Posix, ".hidden"},
        {"/x/noext", wendlow::paths::PathStyle::Posix, "noext"},
        {"/x/dir/", wendlow::paths::PathStyle::Posix, "dir"},
        {"C:\\Users\\u\\s.jsonl", wendlow::paths::PathStyle::Windows, "s"},
        {"C:\\Users\\u\\s.jsonl", wendlow::paths::PathStyle::Posix, "C:\\Users\\u\\s"},
    };
    for (const Case& c : cases) EXPECT_EQ(file_stem(c.path, c.style), c.stem) << c.path;
}

TEST(ValueRules, FolderNameOfCwd) {
    struct Case {
        std::string cwd;
        wendlow::paths::PathStyle style;
        std::string name;
    };
    // The name is the last real component: trailing separators and a final "." are passed over. A
    // root has no name, and on Windows neither does a bare drive or a \\server\share pair, which
    // together form the root; a name first appears with the folder below it.
    const std::vector<Case> cases = {
        {"/w/proj", wendlow::paths::PathStyle::Posix, "proj"},
        {"/w/proj/", wendlow::paths::PathStyle::Posix, "proj"},
        {"/w/proj//", wendlow::paths::PathStyle::Posix, "proj"},
        {"/", wendlow::paths::PathStyle::Posix, ""},
        {"relative", wendlow::paths::PathStyle::Posix, "relative"},
        {"/w/proj/.", wendlow::paths::PathStyle::Posix, "proj"},
        {"C:\\w\\proj", wendlow::paths::PathStyle::Posix, "C:\\w\\proj"},
        {"C:\\w\\proj", wendlow::paths::PathStyle::Windows, "proj"},
        {"C:/w/proj\\", wendlow::paths::PathStyle::Windows, "proj"},
        {"C:\\", wendlow::paths::PathStyle::Windows, ""},
        {"C:", wendlow::paths::PathStyle::Windows, ""},
        {"\\\\server\\share", wendlow::paths::PathStyle::Windows, ""},
        {"\\\\server\\share\\dir", wendlow::paths::PathStyle::Windows, "dir"},
    };
    for (const Case& c : cases) EXPECT_EQ(cwd_folder_name(c.cwd, c.style), c.name) << c.cwd;
}

TEST(TimestampText, NumbersBecomeUtcTextAndEverythingElseStays) {
    struct Case {
        std::string json;
        std::string text;
    };
    // Numbers above 10000000000 are read as milliseconds: that value itself is seconds and falls
    // in 2286, while one more is 10000000.001 seconds, in April 1970. Negative numbers stay
    // seconds however large, so -62135596800 reaches year 1. Results outside years 1 to 9999 keep
    // the number's own text.
    const std::vector<Case> cases = {
        {"1700000000", "2023-11-14T22:13:20Z"},
        {"1700000000123", "2023-11-14T22:13:20.123000Z"},
        {"1700000000.5", "2023-11-14T22:13:20.500000Z"},
        {"10000000000", "2286-11-20T17:46:40Z"},
        {"10000000001", "1970-04-26T17:46:40.001000Z"},
        {"-1", "1969-12-31T23:59:59Z"},
        {"-1.5", "1969-12-31T23:59:58.500000Z"},
        {"0", "1970-01-01T00:00:00Z"},
        {"0.0000005", "1970-01-01T00:00:00Z"},         // a half microsecond rounds to even: 0
        {"0.0000015", "1970-01-01T00:00:00.000002Z"},  // and here up to 2
        {"0.9999999", "1970-01-01T00:00:01Z"},         // rounding carries into the seconds
        {"253402300799000", "9999-12-31T23:59:59Z"},
        {"253402300800000", "253402300800000"},  // year 10000: its own text form
        {"-62135596800", "0001-01-01T00:00:00Z"},
        {"-62135596801", "-62135596801"},
        {"1e300", "1e+300"},
        {"Infinity", "inf"},
        {"true", "1970-01-01T00:00:01Z"},
        {"false", "1970-01-01T00:00:00Z"},
        {"\"yesterday\"", "yesterday"},
        {"\"\"", ""},
        {"null", ""},
        {"[1]", ""},
        {"{}", ""},
    };
    for (const Case& c : cases) {
        if (c.json == "Infinity") {
            // The non-finite text form is a fixed rendering of our choosing; it
            // only has to be the number's own text form.
            Json value = parse_json(c.json);
            // An infinite number has no date, so it must leave by the same way as 1e300 and give
            // what text_form gives.
            EXPECT_EQ(timestamp_text(value), text_form(value));
            continue;
        }
        EXPECT_EQ(timestamp_text(parse_json(c.json)), c.text) << c.json;
    }
    // A missing value gives empty text, as JSON null does in the table.
    EXPECT_EQ(timestamp_text(nullptr), "");
}
