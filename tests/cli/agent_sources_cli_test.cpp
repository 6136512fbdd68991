// The agents after the first eight, end to end: a home holding their stores
// is refreshed, searched one source at a time and resumed; and a custom
// profile made earlier under one of their names keeps being read as the
// profile, with `sources` and `doctor` saying what it hides.

#include <gtest/gtest.h>

#include "harness.hpp"
#include "json/json.hpp"
#include "later_agent_stores.hpp"

namespace {

using wendlow::json::parse_json;
using wendlow::testing::lines;
using wendlow::testing::Sandbox;
using wendlow::testing::write_agent_stores;

// One refresh fills a single index, and every case then reads that same index. Each agent's store
// carries its own marker word, so a search limited to one source must give exactly one row, and
// that row's session id is what the resume command is then asked for.
TEST(AgentSources, RefreshedSearchedOneByOneAndResumed) {
    Sandbox box;
    write_agent_stores(box);
    const std::string db = box.path("index.sqlite");
    // Asserted rather than expected, because every later step reads the index this run builds.
    auto refreshed = box.run({"--db", db, "refresh", "--home", box.home()});
    ASSERT_EQ(refreshed.status, 0) << refreshed.err;
    struct Case {
        const char* source;
        const char* word;
        const char* session;
        const char* resume;  // "" for none
    };
    // The resume text differs by agent: most change to the session's folder first, amp takes only
    // its thread id, and continue has no command at all.
    const Case cases[] = {
        {"copilot", "copilotword", "cop-1", "cd /w/cop && copilot --resume cop-1"},
        {"gemini", "geminiword", "gem-1", "cd /w/gem && gemini --resume gem-1"},
        {"qwen", "qwenword", "qw-1", "cd /w/qw && qwen --resume qw-1"},
        {"kimi", "kimiword", "ki-1", "cd /w/ki && kimi -r ki-1"},
        {"continue", "continueword", "co-1", ""},
        {"amp", "ampword", "T-amp1", "amp threads continue T-amp1"},
    };
    for (const Case& c : cases) {
        auto r = box.run({"--db", db, "search", "--json", "--no-bootstrap", "--source", c.source, c.word});
        ASSERT_EQ(r.status, 0) << c.source << r.err;
        const auto out = lines(r.out);
        // Stops the test before `out[0]` is read from an empty list.
        ASSERT_EQ(out.size(), 1u) << c.source << r.out;
        const auto result = parse_json(out[0]);
        EXPECT_EQ(result.find("source")->text, c.source);
        EXPECT_EQ(result.find("session_id")->text, c.session);
        // Resume takes source and session joined by a colon, for example "copilot:cop-1".
        auto resume = box.run({"--db", db, "resume", std::string(c.source) + ":" + c.session});
        // The first character of "" is the terminating zero, so the empty entry takes the else
        // branch and must end with status 1.
        if (*c.resume) {
            EXPECT_EQ(resume.status, 0) << c.source;
            EXPECT_EQ(resume.out, std::string(c.resume) + "\n");
        } else {
            EXPECT_EQ(resume.status, 1) << c.source;
        }
    }
    // What the agents hid from the user, or took back, is not indexed.
    for (const char* word : {"hiddenword", "dropped"}) {
        // No `--source` here, so a hit from any agent would show up as output.
        auto r = box.run({"--db", db, "search", "--json", "--no-bootstrap", word});
        EXPECT_EQ(r.out, "") << word;
    }
}

// The home holds a real copilot store and the config a profile of the same name. Their different
// words, "copilotword" and "profileword", show which of the two was read.
TEST(AgentSources, AProfileNamedLikeALaterSourceIsStillTheProfile) {
    Sandbox box;
    write_agent_stores(box);
    box.write_file("logs/mine.jsonl",
                   R"({"sessionId": "p1", "message": {"role": "user", "content": "profileword"}})"
                   "\n");
    // Written before "copilot" was built in; `sources add` refuses the name now.
    box.write_file("config/wendlow/sources.json",
                   R"({"sources": [{"name": "copilot", "paths": [")" + box.path("logs") +
                       R"("], "resume_template": "mytool --open {session_id}"}]})");
    // The refusal is a status of 1 with its message on standard output, not standard error.
    auto added = box.run({"sources", "add", "gemini", "--path", "x"});
    EXPECT_EQ(added.status, 1);
    EXPECT_EQ(added.out, "Source name is reserved: gemini\n");

    // The same wording is expected in three places: the plain listing, its JSON form and doctor.
    const std::string note =
        "this profile hides the built-in source copilot; to read both, give the profile another name in the "
        "profile file, or remove it (wendlow sources remove copilot) and add it again under another name";
    auto listed = box.run({"sources", "--home", box.home()});
    ASSERT_EQ(listed.status, 0) << listed.err;
    // The hidden built-in source is still listed with its path, next to the profile that hides it.
    EXPECT_NE(listed.out.find("copilot: 1 path(s) [builtin]\n"), std::string::npos);
    EXPECT_NE(listed.out.find("copilot: 1 path(s) [custom]\n  " + box.path("logs/mine.jsonl") +
                              "\n  note: " + note + "\n"),
              std::string::npos);
    auto listed_json = box.run({"sources", "--json", "--home", box.home()});
    const auto rows = parse_json(listed_json.out);
    // The profile is the last row. The row at index 8 must have no "note" key at all, and that
    // index depends on the order in which sources are listed.
    EXPECT_EQ(rows.items.back().find("note")->text, note);
    EXPECT_EQ(rows.items[8].find("note"), nullptr);

    const std::string db = box.path("index.sqlite");
    auto refreshed = box.run({"--db", db, "refresh", "--home", box.home()});
    ASSERT_EQ(refreshed.status, 0) << refreshed.err;
    auto found =
        box.run({"--db", db, "search", "--json", "--no-bootstrap", "--source", "copilot", "profileword"});
    ASSERT_EQ(lines(found.out).size(), 1u) << found.out << found.err;
    // The built-in store's word finds nothing although its files are in the home: the profile
    // replaces that source instead of adding to it.
    EXPECT_EQ(box.run({"--db", db, "search", "--json", "--no-bootstrap", "copilotword"}).out, "");
    // The profile's own template is used, with `{session_id}` filled in as p1.
    EXPECT_EQ(box.run({"--db", db, "resume", "copilot:p1"}).out, "mytool --open p1\n");

    auto doctor = box.run({"--db", db, "doctor", "--home", box.home()});
    EXPECT_EQ(doctor.status, 0);
    const auto doctor_lines = lines(doctor.out);
    std::vector<std::string> copilot_lines;
    for (const auto& line : doctor_lines)
        if (line.find("  copilot:") == 0 || line.find("  note: copilot:") == 0) copilot_lines.push_back(line);
    // Comparing the whole list fixes the number and order of these lines too, so an extra copilot
    // line for the hidden store would fail.
    EXPECT_EQ(copilot_lines,
              (std::vector<std::string>{"  copilot: ok (1/1 paths with messages)", "  note: copilot: " + note,
                                        "  copilot: 1 messages, 1 threads"}));
    EXPECT_NE(doctor.out.find("\n  status: ready\n"), std::string::npos) << doctor.out;
}

}  // namespace
