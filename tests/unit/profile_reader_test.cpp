/*
 * Tests how a profile's path entries become a list of files and how the JSONL rows in a file
 * become ThreadMessage records. Fields are looked up by dotted key with value_at_path and rendered
 * as text by scalar_text. source_profile_messages passes each message to a callback, whose return
 * value decides whether reading continues. The path tests share a fixture that builds a fresh
 * folder tree for each test, while wildcard_match is checked on its own against single names.
 */
#include "sources/profile_reader.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../support/scoped_env.hpp"
#include "../support/temp_dir.hpp"
#include "sources/profile_reader_paths.hpp"

namespace {

using wendlow::json::Json;
using wendlow::json::parse_json;
using wendlow::models::ThreadMessage;
using wendlow::profiles::SourceProfile;
using wendlow::sources::scalar_text;
using wendlow::sources::source_profile_messages;
using wendlow::sources::source_profile_paths;
using wendlow::sources::value_at_path;
using wendlow::testing::TempDir;

TEST(ValueAtPath, WalksMembersAndIndexes) {
    const Json row = parse_json(R"({"a": [{"b": "x"}, null], "": {"": 1}, "n": null, "s": "str",
                                    "m": {"0": "zero"}, "big": [1]})");
    struct Case {
        const char* key_path;
        const char* found;  // as JSON text, nullptr for absent
    };
    // A component made of digits indexes an array but names a member in an object, so "m.0" finds
    // "zero". Signs are not accepted, and an index too large for an integer is simply absent. A
    // null value counts as absent too. The key "." splits into two empty names and reaches the
    // nested 1, whereas the empty key finds nothing even though the row has a member with an empty
    // name.
    const Case cases[] = {
        {"a.0.b", "\"x\""},
        {"a.1.b", nullptr},
        {"a.1", nullptr},
        {"a.2.b", nullptr},
        {"a.b", nullptr},
        {"a.-1.b", nullptr},
        {"a.+0.b", nullptr},
        {"", nullptr},
        {".", "1"},
        {"n", nullptr},
        {"s.0", nullptr},
        {"m.0", "\"zero\""},
        {"big.99999999999999999999999", nullptr},
        {"a", "[{\"b\": \"x\"}, null]"},
    };
    for (const Case& c : cases) {
        const Json* found = value_at_path(row, c.key_path);
        if (c.found == nullptr)
            EXPECT_EQ(found, nullptr) << c.key_path;
        else if (found == nullptr)
            ADD_FAILURE() << "absent: " << c.key_path;
        else
            EXPECT_EQ(wendlow::json::to_json_line(*found), c.found) << c.key_path;
    }
}

TEST(ScalarText, TextForms) {
    struct Case {
        const char* json;
        const char* text;
    };
    // Padding in strings is kept. A float keeps its ".0" but switches to an exponent at 1e16. The
    // pieces of a list are joined with a space, and from the object the body is taken and the id
    // is not.
    const Case cases[] = {
        {"null", ""},
        {"\"  padded \"", "  padded "},
        {"true", "True"},
        {"false", "False"},
        {"0", "0"},
        {"-12", "-12"},
        {"1700000000000.0", "1700000000000.0"},
        {"0.5", "0.5"},
        {"1e16", "1e+16"},
        {"[{\"type\": \"text\", \"text\": \"hello there\"}, \"and more\"]", "hello there and more"},
        {"{\"id\": \"x1\", \"body\": \"words here\"}", "words here"},
    };
    // The cast turns the temporary into an lvalue whose address can be taken. It lives until the
    // end of the full expression, which covers the call and the comparison.
    for (const Case& c : cases)
        EXPECT_EQ(scalar_text(&static_cast<const Json&>(parse_json(c.json))), c.text) << c.json;
    // A null pointer gives empty text, so the result of value_at_path can be passed on without a
    // check.
    EXPECT_EQ(scalar_text(nullptr), "");
}

// The callback returns true each time, so the file is read to its end.
std::vector<ThreadMessage> read_all(const SourceProfile& profile, const std::string& path) {
    std::vector<ThreadMessage> out;
    source_profile_messages(profile, path, [&](ThreadMessage&& message) {
        out.push_back(std::move(message));
        return true;
    });
    return out;
}

SourceProfile profile_named(const std::string& name) {
    SourceProfile profile;
    profile.name = name;
    return profile;
}

TEST(ProfileMessages, DefaultKeys) {
    TempDir dir;
    std::string path = dir.write(
        "logs/chat.jsonl",
        R"({"message": {"role": "user", "content": [{"type": "text", "text": "hello there"}]}, "sessionId": "s1", "uuid": "m1", "timestamp": 1700000000})"
        "\n"
        "\n"
        "not json\n"
        R"({"note": "plain words here"})"
        "\n"
        R"({"message": {"content": "x"}, "role": "assistant"})"
        "\n"
        R"({"message": {"content": "a reply"}, "role": "assistant", "sessionId": false, "uuid": 0, "cwd": "/w", "title": "  A   title  "})"
        "\n");
    std::vector<ThreadMessage> messages = read_all(profile_named("notes"), path);
    ASSERT_EQ(messages.size(), 3u);

    const ThreadMessage& first = messages[0];
    EXPECT_EQ(first.source, "notes");
    EXPECT_EQ(first.text, "hello there");
    EXPECT_EQ(first.thread_id, "s1");
    EXPECT_EQ(first.message_id, "m1");
    EXPECT_EQ(first.role, "user");
    // The number is kept as its digits and not converted to a date.
    EXPECT_EQ(first.timestamp, "1700000000");
    // The row has no title, so the message text serves as one.
    EXPECT_EQ(first.title, "hello there");
    EXPECT_EQ(first.path, path);
    EXPECT_EQ(first.line, 1);
    EXPECT_EQ(wendlow::json::to_json_line(first.metadata), "{\"profile\": \"notes\"}");
    EXPECT_EQ(first.cwd, "");

    // No text key: the whole row is the text; the file names the session.
    const ThreadMessage& second = messages[1];
    EXPECT_EQ(second.text, "plain words here");
    EXPECT_EQ(second.thread_id, "chat");
    // The fallback id is the file name without its extension plus the line number. Skipped lines
    // are counted, hence 4 for the second message.
    EXPECT_EQ(second.message_id, "chat:4");
    EXPECT_EQ(second.role, "unknown");
    EXPECT_EQ(second.timestamp, "");

    // Only empty text falls back: false and 0 are kept as their text.
    const ThreadMessage& third = messages[2];
    EXPECT_EQ(third.thread_id, "False");
    EXPECT_EQ(third.message_id, "0");
    // The row has no message.role, so the top-level role member is used.
    EXPECT_EQ(third.role, "assistant");
    EXPECT_EQ(third.cwd, "/w");
    // Runs of spaces shrink to one and the ends are trimmed.
    EXPECT_EQ(third.title, "A title");
    EXPECT_EQ(third.line, 6);
}

TEST(ProfileMessages, CustomKeysTitleCutAndFormat) {
    TempDir dir;
    std::string long_text(200, 'w');
    std::string path = dir.write(
        "x.log.jsonl", "{\"d\": {\"t\": \"" + long_text + "\", \"r\": \"bot\"}, \"s\": [\"ses\"]}\n");
    SourceProfile profile = profile_named("logs");
    profile.text_key = "d.t";
    profile.role_key = "d.r";
    // The session is the first element of an array, reached by index.
    profile.session_key = "s.0";
    std::vector<ThreadMessage> messages = read_all(profile, path);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].role, "bot");
    EXPECT_EQ(messages[0].thread_id, "ses");
    EXPECT_EQ(messages[0].text, long_text);
    // The title falls back to the text of 200 characters, cut to 120; the text itself stays whole.
    EXPECT_EQ(messages[0].title, std::string(120, 'w'));
    // Just the last extension is removed, so "x.log.jsonl" gives "x.log".
    EXPECT_EQ(messages[0].message_id, "x.log:1");

    // A format the reader does not handle gives no messages and no exception, though the file is
    // the same.
    profile.format = "csv";
    EXPECT_TRUE(read_all(profile, path).empty());
}

TEST(ProfileMessages, StopsWhenTheSinkSaysSoAndReportsMissingFiles) {
    TempDir dir;
    std::string path = dir.write("a.jsonl", "{\"text\": \"one one\"}\n{\"text\": \"two two\"}\n");
    SourceProfile profile = profile_named("p");
    profile.text_key = "text";
    int seen = 0;
    // The first call raises seen to 1 and returns false, so the second row must not be delivered.
    source_profile_messages(profile, path, [&](ThreadMessage&&) { return ++seen < 1; });
    EXPECT_EQ(seen, 1);
    EXPECT_THROW(read_all(profile, dir.path("missing.jsonl")), wendlow::models::ReadError);
}

// googletest creates a new fixture object for each test, so the tree is rebuilt every time. It
// mixes hidden names, a folder named like a file, a file of another type, and a link to a folder
// outside logs.
class ProfilePaths : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* file : {"logs/a.jsonl", "logs/sub/b.jsonl", "logs/sub/deep/d.jsonl",
                                 "logs/.cache/c.jsonl", "logs/.hidden.jsonl", "logs/notes.txt",
                                 "logs/B.jsonl", "other/x.jsonl", "logs/dir.jsonl/inner.jsonl"})
            dir.write(file, "{}\n");
        std::filesystem::create_directory_symlink(dir.path("other"), dir.path("logs/link"));
    }
    std::vector<std::string> paths_of(std::vector<std::string> entries) {
        SourceProfile profile;
        profile.name = "p";
        profile.paths = std::move(entries);
        return source_profile_paths(profile);
    }
    // Takes the list by value, so it can put the root in front of each path and return the same
    // vector.
    std::vector<std::string> under(std::vector<std::string> relative) {
        for (std::string& path : relative) path = dir.path(path);
        return relative;
    }
    TempDir dir;
};

// Results are in byte order, which puts the dot names first and "B" before "a".
TEST_F(ProfilePaths, DirectoryListsEveryJsonlIncludingHidden) {
    // A directory named *.jsonl is listed by its name too; the link to a
    // directory is not entered.
    EXPECT_EQ(
        paths_of({dir.path("logs")}),
        under({"logs/.cache/c.jsonl", "logs/.hidden.jsonl", "logs/B.jsonl", "logs/a.jsonl", "logs/dir.jsonl",
               "logs/dir.jsonl/inner.jsonl", "logs/sub/b.jsonl", "logs/sub/deep/d.jsonl"}));
}

TEST_F(ProfilePaths, Patterns) {
    struct Case {
        const char* pattern;
        std::vector<std::string> files;
    };
    // "**" spans zero or more folders, so logs/a.jsonl matches, but it does not enter the link,
    // whereas a single "*" does. Wildcards skip names that start with a dot unless the pattern
    // component starts with one too. The folder dir.jsonl is not returned by a pattern, unlike in
    // a plain folder listing. An unclosed bracket is an ordinary character, and here no file has
    // that name.
    const Case cases[] = {
        {"logs/**/*.jsonl",
         {"logs/B.jsonl", "logs/a.jsonl", "logs/dir.jsonl/inner.jsonl", "logs/sub/b.jsonl",
          "logs/sub/deep/d.jsonl"}},
        {"logs/**",
         {"logs/B.jsonl", "logs/a.jsonl", "logs/dir.jsonl/inner.jsonl", "logs/notes.txt", "logs/sub/b.jsonl",
          "logs/sub/deep/d.jsonl"}},
        {"logs/*.jsonl", {"logs/B.jsonl", "logs/a.jsonl"}},
        {"logs/.*.jsonl", {"logs/.hidden.jsonl"}},
        {"logs/**/.cache/*.jsonl", {"logs/.cache/c.jsonl"}},
        {"logs/?.jsonl", {"logs/B.jsonl", "logs/a.jsonl"}},
        {"logs/[a-c].jsonl", {"logs/a.jsonl"}},
        {"logs/[!a].jsonl", {"logs/B.jsonl"}},
        {"logs/*/x.jsonl", {"logs/link/x.jsonl"}},
        {"logs/s*/*/*.jsonl", {"logs/sub/deep/d.jsonl"}},
        {"logs/[.jsonl", {}},
        {"missing/*.jsonl", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(paths_of({dir.path(c.pattern)}), under(c.files)) << c.pattern;
    }
}

TEST_F(ProfilePaths, FilesMissingPathsAndOverlaps) {
    // A file named outright is taken whatever its extension, and entries that lead nowhere are
    // passed over without an error.
    EXPECT_EQ(paths_of({dir.path("logs/notes.txt"), dir.path("nothing"), dir.path("nothing/*.jsonl")}),
              under({"logs/notes.txt"}));
    // All four entries reach b.jsonl, which is listed once; the "./" spelling is recognised as the
    // same path.
    EXPECT_EQ(paths_of({dir.path("logs/sub"), dir.path("logs/sub/b.jsonl"), dir.path("logs/sub/*.jsonl"),
                        dir.path("logs/sub/./b.jsonl")}),
              under({"logs/sub/b.jsonl", "logs/sub/deep/d.jsonl"}));
}

TEST_F(ProfilePaths, TildeIsTheUsersHome) {
    std::vector<std::string> found;
    {
        const wendlow::testing::ScopedEnv home("HOME", dir.path("logs"));
        found = paths_of({"~/sub/**/*.jsonl", "~"});
    }
    // The pattern finds two files and "~" finds the eight of the folder listing, which include
    // those two, so the total is 8 and not 10.
    EXPECT_EQ(found.size(), 8u);
    // This file comes from the second entry yet stands first, so the whole result is sorted rather
    // than kept in entry order.
    EXPECT_EQ(found.front(), dir.path("logs/.cache/c.jsonl"));
}

TEST(WildcardMatch, ComponentPatterns) {
    struct Case {
        const char* pattern;
        const char* name;
        bool matches;
    };
    // The pattern must cover the whole name, and case matters. "?" takes one character and not one
    // byte, so it matches the two-byte é. A "]" right after "[" or "[!" is a member of the set, a
    // reversed range matches nothing, and a final "-" stands for itself. "*" matches a leading dot
    // at this level, unlike in the path patterns above.
    const Case cases[] = {
        {"*.jsonl", "a.jsonl", true},
        {"*.jsonl", ".jsonl", true},
        {"*.jsonl", "a.JSONL", false},
        {"a*b*c", "aXbYbc", true},
        {"a*b*c", "aXbY", false},
        {"?", "\xc3\xa9", true},
        {"??", "\xc3\xa9", false},
        {"[abc]", "b", true},
        {"[!abc]", "b", false},
        {"[!abc]", "d", true},
        {"[]]", "]", true},
        {"[!]]", "a", true},
        {"[z-a]", "m", false},
        {"[a-]", "-", true},
        {"[", "[", true},
        {"x[", "x[", true},
        {"*", "", true},
        {"", "", true},
        {"caf\xc3\xa9*", "caf\xc3\xa9s", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(wendlow::sources::wildcard_match(c.pattern, c.name), c.matches)
            << c.pattern << " ~ " << c.name;
}

}  // namespace
