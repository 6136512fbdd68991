#include "extract/text_flatten.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "extract/key_tables.hpp"
#include "json/json.hpp"
#include "unicode/unicode.hpp"

using namespace wendlow::extract;
using namespace wendlow::unicode;
using wendlow::json::Json;
using wendlow::json::parse_json;

TEST(KeyTables, NormalizedKeysAreMatchedBySubstringOrWhole) {
    struct Case {
        std::string key;
        bool sensitive, noisy, structural;
    };
    const std::vector<Case> cases = {
        {"apiKey", true, false, false},
        {"monkey", true, false, false},  // contains "key"
        {"author", true, false, false},  // contains "auth"
        {"tokens", true, false, false},
        {"REFRESH-TOKEN", true, false, false},
        {"images", false, true, false},
        {"different", false, true, false},  // contains "diff"
        {"git_diff", false, true, false},
        {"message_id", false, false, true},
        {"MESSAGE-ID", false, false, true},
        {"isMeta", false, false, true},
        {"msg_id", false, false, false},    // "msgid" is no structural name
        {"identity", false, false, false},  // structural names match whole
        {"text", false, false, false},
        {"\u212Aey", true, false, false},  // the Kelvin sign lower-cases to k
        {"\u0130d", false, false, true},   // dotted capital I lower-cases to i + U+0307
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_sensitive_key(c.key), c.sensitive) << c.key;
        EXPECT_EQ(is_noisy_key(c.key), c.noisy) << c.key;
        EXPECT_EQ(is_structural_key(c.key), c.structural) << c.key;
    }
    EXPECT_EQ(normalize_key("Message_Id"), "messageid");
}

TEST(FlattenText, KeepsReadableStringsAndDropsKeyedAndShortOnes) {
    Json value = parse_json(R"({"type": "x", "text": " a ", "body": "ok", "n": 5, "apiKey": "secret value",)"
                            R"( "monkey": "zz", "msg_id": "m1"})");
    EXPECT_EQ(flatten_text(value), (std::vector<std::string>{"ok", "m1"}));
    EXPECT_EQ(content_to_text(value), "ok m1");

    Json nested = parse_json(
        R"([" first  ", {"items": ["second", true, null, 1.5, {"diff": "gone", "deep": ["third"]}]}, "x"])");
    EXPECT_EQ(flatten_text(nested), (std::vector<std::string>{"first", "second", "third"}));
    EXPECT_TRUE(flatten_text(Json::string("kept"), "password").empty());
    EXPECT_TRUE(flatten_text(Json::string("kept"), "image_url").empty());
    EXPECT_EQ(flatten_text(Json::string("kept"), "id"), (std::vector<std::string>{"kept"}));
}

TEST(FlattenText, CutsLeavesByCodePoints) {
    EXPECT_EQ(flatten_text(Json::string(std::string(7000, 'x')))[0], std::string(6000, 'x'));
    std::string accents;
    for (int i = 0; i < 10; ++i) accents += "\u00e9";  // two bytes each
    EXPECT_EQ(flatten_text(Json::string(accents), "", 4)[0], "\u00e9\u00e9\u00e9\u00e9");
    EXPECT_TRUE(flatten_text(Json::string("\u00e9")).empty());  // one character, two bytes
    EXPECT_TRUE(flatten_text(Json::string(" \u3000x\u2028 ")).empty());
    // A single string content is cut as a leaf before compaction.
    EXPECT_EQ(content_to_text(Json::string(std::string(7000, 'y'))), std::string(6000, 'y'));
}

TEST(CompactText, CollapsesTrimsAndCutsWithEllipsis) {
    struct Case {
        std::string text;
        std::size_t limit;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"aaaa bbbb cccc", 10, "aaaa bbbb..."},
        {"aaaa bbbb cccc", 14, "aaaa bbbb cccc"},
        {"aaaa bbbb cccc", 13, "aaaa bbbb ccc..."},
        {"  a \t\n b\u00a0\u2003c  ", 100, "a b c"},
        {"a\u200bb\ufeffc", 100, "a\u200bb\ufeffc"},  // zero-width space and BOM are not whitespace
        {"\u00e9\u00e9\u00e9\u00e9", 3, "\u00e9\u00e9\u00e9..."},
        {"abc   ", 3, "abc"},  // trailing whitespace alone is no cut
        {"   ", 5, ""},
        {"", 0, ""},
        {"ab", 0, "..."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(compact_text(c.text, c.limit), c.expected) << c.text << " / " << c.limit;
    }
}

TEST(CompactText, AgreesWithACodePointByCodePointReference) {
    // Random texts over an alphabet of plain ASCII, ASCII and Unicode spaces,
    // DEL and multi-byte characters, long enough for the sixteen-byte scan.
    const std::vector<std::string> alphabet = {"a",      "Z",      "~",          " ",      " ",
                                               "\n",     "\t",     "\x7f",       "\u00e9", "\u3000",
                                               "\u00a0", "\u200b", "\U0001F600", "\x1f"};
    auto reference = [](const std::string& text, std::size_t limit) {
        std::u32string collapsed;
        for (char32_t c : to_u32(text)) {
            if (is_unicode_whitespace(c)) {
                if (!collapsed.empty() && collapsed.back() != U' ') collapsed += U' ';
            } else {
                collapsed += c;
            }
        }
        if (!collapsed.empty() && collapsed.back() == U' ') collapsed.pop_back();
        if (collapsed.size() <= limit) return to_utf8(collapsed);
        collapsed.resize(limit);
        while (!collapsed.empty() && collapsed.back() == U' ') collapsed.pop_back();
        return to_utf8(collapsed) + "...";
    };
    std::uint32_t state = 7;
    auto next = [&] { return (state = state * 1664525u + 1013904223u) >> 8; };
    for (int round = 0; round < 2000; ++round) {
        std::string text;
        std::size_t length = next() % 80;
        // Mostly plain letters, so that long plain stretches occur.
        for (std::size_t i = 0; i < length; ++i)
            text += next() % 3 ? "x" : alphabet[next() % alphabet.size()];
        std::size_t limit = next() % 60;
        ASSERT_EQ(compact_text(text, limit), reference(text, limit)) << text << " / " << limit;
    }
}

TEST(ContentToText, JoinsPiecesWithOneSpaceAndLimitsTheMessage) {
    Json many = Json::array();
    for (int i = 0; i < 5; ++i) many.push(Json::string(std::string(5000, static_cast<char>('a' + i))));
    std::string text = content_to_text(many);
    EXPECT_EQ(text.size(), 12003u);
    EXPECT_EQ(text.substr(4998, 4), "aa b");
    EXPECT_EQ(text.substr(text.size() - 4), "c...");
    EXPECT_EQ(content_to_text(nullptr), "");
    EXPECT_EQ(content_to_text(parse_json("[1, 2, true]")), "");
}

TEST(VisibleMessageText, KeepsOnlyTextParts) {
    struct Case {
        std::string content;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {R"([{"type": "text", "text": "hello"}, {"type": "tool_use", "name": "Bash"}, {"text": "no type"}])",
         "hello"},
        {R"({"type": "text", "text": null, "content": "x y"})", ""},
        {R"({"type": "text", "content": "x y"})", "x y"},
        {R"({"content": "untyped object"})", "untyped object"},
        {R"({"type": "image", "text": "alt"})", ""},
        {R"(["plain", {"type": "input_text", "text": "in"}, {"type": "output_text", "content": ["out"]}, 7])",
         "plain in out"},
        {R"([{"type": "thinking", "thinking": "hidden"}, {"type": "toolCall", "arguments": {"a": "b"}}])",
         ""},
        {R"("  spaced   string ")", "spaced string"},
        {R"(42)", ""},
        {R"([{"type": "text", "text": {"apiKey": "sk-1", "note": "kept"}}])", "kept"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(visible_message_text(parse_json(c.content)), c.expected) << c.content;
    }
    EXPECT_EQ(visible_message_text(nullptr), "");
}
