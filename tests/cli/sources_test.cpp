// `sources`: the listing of built-in sources and profiles, and adding and
// removing profiles in the profile file.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "harness.hpp"
#include "json/json.hpp"
#include "sources/catalogue.hpp"

namespace {

using wendlow::json::Json;
using wendlow::json::parse_json;
using wendlow::testing::read_file;
using wendlow::testing::Sandbox;

const auto& BUILTINS = wendlow::sources::SOURCE_NAMES;

// Builds the whole expected file for a profile named notes with default keys, byte for byte: keys
// in alphabetical order, two-space indent, final newline. The path is pasted in unescaped, so a
// caller must pass it in the form JSON stores it.
std::string default_profile_file(const std::string& path) {
    return "{\n"
           "  \"sources\": [\n"
           "    {\n"
           "      \"cwd_key\": \"cwd\",\n"
           "      \"format\": \"jsonl\",\n"
           "      \"message_key\": \"uuid\",\n"
           "      \"name\": \"notes\",\n"
           "      \"paths\": [\n"
           "        \"" +
           path +
           "\"\n"
           "      ],\n"
           "      \"resume_template\": \"\",\n"
           "      \"role_key\": \"message.role\",\n"
           "      \"session_key\": \"sessionId\",\n"
           "      \"text_key\": \"message.content\",\n"
           "      \"timestamp_key\": \"timestamp\",\n"
           "      \"title_key\": \"title\"\n"
           "    }\n"
           "  ]\n"
           "}\n";
}

TEST(SourcesAdd, FirstProfileCreatesPrivateConfig) {
    Sandbox box;
    auto r = box.run({"sources", "add", "notes", "--path", "~/notes"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Saved source profile: notes\n");
    EXPECT_EQ(r.err, "");
    // The tilde is stored as typed, not expanded to the home folder.
    EXPECT_EQ(read_file(box.default_config()), default_profile_file("~/notes"));
    EXPECT_EQ(wendlow::testing::permission_bits(box.config_home() + "/wendlow"), 0700u);
    EXPECT_EQ(wendlow::testing::permission_bits(box.default_config()), 0600u);
    // Adding again under the same name replaces the profile.
    r = box.run({"sources", "add", "notes", "--path", "caf\xc3\xa9"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_file(box.default_config()), default_profile_file("caf\\u00e9"));
}

// Gives each option a value of its own, so that two keys stored the wrong way round would show.
// --json stands before `add` and still leaves the plain text reply.
TEST(SourcesAdd, EveryOptionIsStoredAndJsonHasNoEffect) {
    Sandbox box;
    std::string config = box.path("elsewhere/profiles.json");
    auto r = box.run({"--config",
                      config,
                      "sources",
                      "--json",
                      "add",
                      "logs",
                      "--path",
                      "b",
                      "--path",
                      "a",
                      "--session-key",
                      "s",
                      "--message-key",
                      "m",
                      "--role-key",
                      "r",
                      "--text-key",
                      "t",
                      "--timestamp-key",
                      "ts",
                      "--cwd-key",
                      "c",
                      "--title-key",
                      "ti",
                      "--resume-template",
                      "logs open {session_id}"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Saved source profile: logs\n");
    Json saved = parse_json(read_file(config));
    const Json& profile = saved.find("sources")->items.at(0);
    // Printing the parsed profile on one line takes indentation out of the comparison. Keys come
    // out sorted, but the paths keep the order of the command line, b before a, so sorting them on
    // save would fail here.
    EXPECT_EQ(
        wendlow::json::to_json_line(profile),
        "{\"cwd_key\": \"c\", \"format\": \"jsonl\", \"message_key\": \"m\", \"name\": \"logs\", "
        "\"paths\": [\"b\", \"a\"], \"resume_template\": \"logs open {session_id}\", \"role_key\": \"r\", "
        "\"session_key\": \"s\", \"text_key\": \"t\", \"timestamp_key\": \"ts\", \"title_key\": \"ti\"}");
}

TEST(SourcesAdd, RefusedNamesAndTemplatesSaveNothing) {
    const std::string rule =
        "Source name must start with a letter and contain only letters, numbers, _ or -\n";
    // args is what follows `sources add`, and message is the complete stdout, newline included.
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // custom is refused although it is no built-in: `start` reports files given with --include
    // under that name. 9lives breaks the rule at its first character and my.notes at the dot. The
    // three templates fail for different reasons: an unknown field, a known field with attribute
    // access, and a brace that is never closed.
    const Case cases[] = {
        {{"codex", "--path", "x"}, "Source name is reserved: codex\n"},
        {{"custom", "--path", "x"}, "Source name is reserved: custom\n"},
        {{"9lives", "--path", "x"}, rule},
        {{"my.notes", "--path", "x"}, rule},
        {{"notes", "--path", "x", "--resume-template", "open {title}"},
         "Resume template field is not supported: title. Use only: cwd, session_id, source\n"},
        {{"notes", "--path", "x", "--resume-template", "open {source.name}"},
         "Resume template field 'source' must not use attribute or index access. Write {source} instead of "
         "{source.name}.\n"},
        {{"notes", "--path", "x", "--resume-template", "open {session_id"},
         "Invalid resume template: expected '}' before end of string\n"},
    };
    for (const Case& c : cases) {
        // A new sandbox for each case, so that a profile file found at the end can only come from
        // that case.
        Sandbox box;
        std::vector<std::string> args = {"sources", "add"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        auto r = box.run(args);
        EXPECT_EQ(r.status, 1) << c.args[0];
        EXPECT_EQ(r.out, c.message);
        EXPECT_EQ(r.err, "");
        EXPECT_FALSE(std::filesystem::exists(box.default_config())) << c.args[0];
    }
    // The reserved names are compared with case: Codex differs from codex and is accepted.
    Sandbox box;
    auto r = box.run({"sources", "add", "Codex", "--path", "x"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Saved source profile: Codex\n");
}

TEST(SourcesRemove, OnlyProfilesCanBeRemoved) {
    Sandbox box;
    ASSERT_EQ(box.run({"sources", "add", "notes", "--path", "x"}).status, 0);
    // A built-in name gets the same answer as a name that was never added, since removal looks
    // only at saved profiles.
    auto r = box.run({"sources", "remove", "codex"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "No custom source profile found: codex\n");
    r = box.run({"sources", "remove", "notes"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Removed source profile: notes\n");
    // Removing the last profile leaves a valid file with an empty array; the file itself is not
    // deleted.
    EXPECT_EQ(read_file(box.default_config()), "{\n  \"sources\": []\n}\n");
    r = box.run({"sources", "remove", "notes"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "No custom source profile found: notes\n");
}

// Crosses two broken files with four command forms, eight runs in all. `add` and `remove` have to
// load the file before they change it, so they must stop with the same error as the listings.
TEST(Sources, BrokenProfileFileStopsEveryForm) {
    // content is written to the profile file as it stands, and reason is the end of the error line
    // after the file's path.
    struct Broken {
        std::string content;
        std::string reason;
    };
    // The second name contains a letter outside ASCII, which the name rule does not allow. Entries
    // are counted from 1, so the first array element is entry 1.
    const Broken files[] = {
        {"{\"sources\": null}", "expected sources to be an array"},
        {"{\"sources\": [{\"name\": \"caf\xc3\xa9\", \"paths\": []}]}",
         "source entry 1 has an invalid or missing name"},
    };
    for (const Broken& broken : files) {
        for (const std::vector<std::string>& args : {std::vector<std::string>{"sources"},
                                                     {"sources", "--json"},
                                                     {"sources", "add", "notes", "--path", "x"},
                                                     {"sources", "remove", "notes"}}) {
            Sandbox box;
            box.write_file(box.default_config(), broken.content);
            auto r = box.run(args);
            EXPECT_EQ(r.status, 1) << args.back();
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, "Could not load source profile config: " + box.default_config() + ": " +
                                 broken.reason + "\n");
            // Saving over a file that failed to load would lose what the user wrote in it, so its
            // bytes must be unchanged.
            EXPECT_EQ(read_file(box.default_config()), broken.content);
        }
    }
    Sandbox box;
    box.write_file(box.default_config(), "{not json");
    auto r = box.run({"sources"});
    EXPECT_EQ(r.status, 1);
    // Parsing stops at the n right after the opening brace, the second character, hence column 2.
    // The parser's own wording after that is left out of the comparison.
    EXPECT_EQ(r.err.rfind("Could not load source profile config: " + box.default_config() +
                              ": invalid JSON at line 1, column 2: ",
                          0),
              0u)
        << r.err;
}

TEST(SourcesList, JsonRowsForBuiltInsThenProfiles) {
    Sandbox box;
    auto r = box.run({"sources", "--json", "--home", box.home()});
    ASSERT_EQ(r.status, 0);
    Json rows = parse_json(r.out);
    const std::size_t builtins = wendlow::sources::SOURCE_NAMES.size();
    ASSERT_EQ(rows.items.size(), builtins);
    for (std::size_t i = 0; i < 20; ++i) {
        const Json& row = rows.items[i];
        EXPECT_EQ(row.find("source")->text, BUILTINS[i]);
        EXPECT_EQ(row.find("kind")->text, "builtin");
        EXPECT_EQ(row.find("format"), nullptr);
        EXPECT_EQ(row.find("paths")->text, "0");
    }

    for (const char* file : {"logs/b.jsonl", "logs/a.jsonl", "logs/c.jsonl", "logs/d.jsonl", "logs/e.jsonl",
                             "logs/f.jsonl", "home/.codex/sessions/2025/01/r.jsonl"})
        box.write_file(file, "{}\n");
    ASSERT_EQ(box.run({"sources", "add", "zeta", "--path", box.path("logs/*.jsonl")}).status, 0);
    ASSERT_EQ(box.run({"sources", "add", "alpha", "--path", box.path("missing")}).status, 0);
    r = box.run({"sources", "--json", "--home", box.home()});
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.out.find('\n'), r.out.size() - 1);
    rows = parse_json(r.out);
    ASSERT_EQ(rows.items.size(), builtins + 2);
    EXPECT_EQ(wendlow::json::to_json_line(rows.items[0]),
              "{\"source\": \"codex\", \"kind\": \"builtin\", \"paths\": 1, \"examples\": [\"" + box.home() +
                  "/.codex/sessions/2025/01/r.jsonl\"]}");
    EXPECT_EQ(wendlow::json::to_json_line(rows.items[builtins]),
              "{\"source\": \"alpha\", \"kind\": \"custom\", \"format\": \"jsonl\", \"paths\": 0, "
              "\"examples\": []}");
    const Json& zeta = rows.items[builtins + 1];
    EXPECT_EQ(zeta.find("source")->text, "zeta");
    EXPECT_EQ(zeta.find("paths")->text, "6");
    ASSERT_EQ(zeta.find("examples")->items.size(), 5u);
    EXPECT_EQ(zeta.find("examples")->items[0].text, box.path("logs/a.jsonl"));
    EXPECT_EQ(zeta.find("examples")->items[4].text, box.path("logs/e.jsonl"));
}

TEST(SourcesList, TextLines) {
    Sandbox box;
    box.write_file("home/.claude/projects/p/s.jsonl", "{}\n");
    box.write_file("notes/n\xc3\xbc.jsonl", "{}\n");
    ASSERT_EQ(box.run({"sources", "add", "notes", "--path", box.path("notes")}).status, 0);
    auto r = box.run({"sources", "--home", box.home()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // Every built-in source in the table's order, the one with a file
    // followed by it, then the profile.
    std::string expected;
    for (const std::string_view name : BUILTINS) {
        if (name != "claude") {
            expected += std::string(name) + ": 0 path(s) [builtin]\n";
            continue;
        }
        expected += "claude: 1 path(s) [builtin]\n  " + box.home() + "/.claude/projects/p/s.jsonl\n";
    }
    expected += "notes: 1 path(s) [custom]\n  " + box.path("notes/n\xc3\xbc.jsonl") + "\n";
    EXPECT_EQ(r.out, expected);
}

}  // namespace
