#include "extract/text_flatten.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "extract/key_tables.hpp"
#include "extract/terminal_text.hpp"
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
        {"\u212Aey", true, false, false},   // the Kelvin sign lower-cases to k
        {"\u0130d", false, false, true},    // dotted capital I lower-cases to i + U+0307
        {"signature", false, true, false},  // the base64 proof of a thinking block
        {"thinkingSignature", false, true, false},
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
    // Terminal controls (DEL here) are cleaned first, each becoming a space.
    auto reference = [](const std::string& text, std::size_t limit) {
        std::u32string collapsed;
        for (char32_t c : to_u32(without_terminal_controls(text))) {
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

TEST(TerminalText, DropsControlSequencesAsATerminalWouldShowTheText) {
    struct Case {
        std::string raw, cleaned;
    };
    const std::vector<Case> cases = {
        {"plain text, nothing to do", "plain text, nothing to do"},
        // Colours leave nothing, even inside a word.
        {"\x1b[1;31merror\x1b[0m: x", "error: x"},
        {"hel\x1b[1mlo\x1b[m", "hello"},
        // Cursor moves and erases separate what they stand between.
        {"\x1b[?25l\x1b[2KWould you", "  Would you"},
        {"50%\x1b[1G\x1b[2K100%", "50%  100%"},
        // OSC: a title ended by BEL, a hyperlink ended by ST.
        {"\x1b]0;my title\x07prompt", "prompt"},
        {"see \x1b]8;;https://x.example\x1b\\docs\x1b]8;;\x1b\\.", "see docs."},
        // A string sequence without its end takes only its introducer.
        {"a\x1b]never ended", "anever ended"},
        {"\x1bPq#0;2\x1b\\after", " after"},
        // nF and two-byte sequences.
        {"\x1b(Bword", " word"},
        {"\x1b"
         "7saved\x1b"
         "8",
         " saved "},
        // A lone ESC at the end, and one before a byte that starts nothing.
        {"end\x1b", "end "},
        {"a\x1b\x01"
         "b",
         "a  b"},
        // Other controls that show nothing; whitespace controls stay.
        {std::string("a\bb\x07"
                     "c\x7f") +
             std::string(1, '\0') + "d",
         "a b c  d"},
        {"tab\tand\nline\rcr\x1c", "tab\tand\nline\rcr\x1c"},
        // C1 controls (U+0080..U+009F) but not NEL (U+0085), which is whitespace.
        {"a\u0085b\u009bc\u00a0d", "a\u0085b c\u00a0d"},
        {"caf\u00e9 \xff", "caf\u00e9 \xff"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(without_terminal_controls(c.raw), c.cleaned) << c.raw;
        EXPECT_EQ(has_terminal_controls(c.raw), c.raw != c.cleaned) << c.raw;
    }
    // The wide check agrees with a byte-by-byte one at every offset of a long text.
    for (std::size_t at = 0; at < 40; ++at) {
        std::string text(40, 'x');
        text[at] = '\x1b';
        EXPECT_TRUE(has_terminal_controls(text)) << at;
        text[at] = '\n';
        EXPECT_FALSE(has_terminal_controls(text)) << at;
    }
}

TEST(TerminalText, IsCleanedBeforeFlatteningAndCompaction) {
    // A leaf that is only escape codes gives no piece; one next to a word no
    // longer glues onto it.
    const Json tool =
        parse_json(R"({"stdout": "\u001b[?25l\u001b[2KWould you like to continue?", "color": "\u001b[0m", )"
                   R"("signature": "EqMBCkgIARABGAIiQKZ+sifntefPz9"})");
    EXPECT_EQ(content_to_text(tool), "Would you like to continue?");
    EXPECT_EQ(flatten_text(parse_json(R"(["\u001b[31mx\u001b[0m", "ok"])")), std::vector<std::string>{"ok"});
    EXPECT_EQ(compact_text("title\x1b[0m  with\x1b[K codes"), "title with codes");
}
