// The OpenHands reader: a conversation's events/ folder read as one file, in
// the order of the events' numbers, with its title from metadata.json; which
// events say something; damaged event files; where conversations are looked
// for. The real conversation comes from WENDLOW_REAL_SAMPLES (skipped when it
// is unset) and is copied into a temporary file store.

#include "sources/openhands_reader.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "../support/real_samples.hpp"
#include "../support/records.hpp"
#include "../support/temp_dir.hpp"
#include "json/json.hpp"
#include "sources/catalogue_roots.hpp"

namespace {

namespace fs = std::filesystem;
namespace sources = wendlow::sources;
using wendlow::json::parse_json;
using wendlow::testing::any;
using wendlow::testing::collect;
using wendlow::testing::records_match;
using wendlow::testing::TempDir;

constexpr const char* CONVERSATION = "2bc22dd3cd194e7f95c02dd03fa796c9";

// The real conversation copied to <dir>/.openhands/sessions/<id>/; returns
// its events folder.
std::string place_conversation(const TempDir& dir) {
    const fs::path from =
        fs::path(wendlow::testing::real_sample("openhands/sheepvibes.sessions")) / CONVERSATION;
    const fs::path to = fs::path(dir.path(".openhands/sessions")) / CONVERSATION;
    fs::create_directories(to);
    fs::copy(from, to, fs::copy_options::recursive);
    for (const auto& entry : fs::recursive_directory_iterator(to))
        fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add);
    fs::permissions(to, fs::perms::owner_all, fs::perm_options::add);
    return (to / "events").string();
}

// 25 events: the system prompt (1), the user's request (2), state changes
// and the recall of the request (0, 3, 4, 5, 23, 24), five commands, a think
// and an MCP call with their observations, an error observation (7), and the
// finish (22). The first command carries the agent's narration; the others'
// thoughts are empty, and the think (16) is the agent's own.
TEST(OpenHandsReader, RealConversationGivesRequestNarrationAndFinish) {
    REQUIRE_REAL_SAMPLES();
    TempDir dir;
    const std::string events = place_conversation(dir);
    const auto records = collect(sources::openhands_messages, events);
    const std::string title = "GitHub PR Auto-Refresh for Code Review";
    ASSERT_TRUE(records_match(
        records, {"source", "thread_id", "message_id", "path", "line", "timestamp", "role", "cwd", "title"},
        {{"openhands", CONVERSATION, "2", events, 2, "2025-10-06T21:33:45.372089Z", "user", "", title},
         {"openhands", CONVERSATION, "8", events, 8, "2025-10-06T21:33:57.804286Z", "assistant", "", title},
         {"openhands", CONVERSATION, "22", events, 22, "2025-10-06T21:35:30.050926Z", "assistant", "",
          title}}));
    EXPECT_TRUE(records[0].text.starts_with("After pushing a first time to GitHub, on subsequent pushes :"))
        << records[0].text;
    EXPECT_TRUE(records[1].text.starts_with("I'll help you understand how to close the current PR"))
        << records[1].text;
    EXPECT_TRUE(records[2].text.starts_with("Successfully completed the task! I have: 1. **Closed the e"))
        << records[2].text;

    // Without metadata.json the conversation is named by its first request.
    fs::remove(fs::path(events).parent_path() / "metadata.json");
    const auto untitled = collect(sources::openhands_messages, events);
    ASSERT_EQ(untitled.size(), 3u);
    EXPECT_TRUE(untitled[2].title.starts_with("After pushing a first time to GitHub")) << untitled[2].title;
    EXPECT_EQ(untitled[2].thread_id, CONVERSATION);
}

// Events are read in the order of their numbers (10 after 9, not after 1),
// and names that are no event numbers are not events.
TEST(OpenHandsReader, EventsInNumberOrder) {
    TempDir dir;
    const std::string events = dir.path(".openhands/sessions/c1/events");
    const auto say = [&](const std::string& name, const std::string& source, const std::string& content) {
        dir.write(".openhands/sessions/c1/events/" + name,
                  R"({"id": 0, "timestamp": "2025-10-06T21:33:45", "source": ")" + source +
                      R"(", "action": "message", "args": {"content": ")" + content + "\"}}");
    };
    say("9.json", "user", "nine");
    say("10.json", "agent", "ten");
    say("1.json", "user", "one");
    say("x.json", "user", "not an event");
    say("2.json.tmp", "user", "not an event");
    dir.write(".openhands/sessions/c1/metadata.json", R"({"title": 7})");
    EXPECT_TRUE(records_match(collect(sources::openhands_messages, events),
                              {"thread_id", "line", "role", "title", "text"},
                              {{"c1", 1, "user", "one", "one"},
                               {"c1", 9, "user", "one", "nine"},
                               {"c1", 10, "assistant", "one", "ten"}}));
}

TEST(OpenHandsReader, WhichEventsSaySomething) {
    struct Case {
        const char* event;
        const char* role;  // "" for nothing
        const char* text;
    };
    for (
        const Case& c : std::vector<Case>{
            {R"({"source":"user","action":"message","args":{"content":"fix it"}})", "user", "fix it"},
            {R"({"source":"agent","action":"message","args":{"content":"Which file?"}})", "assistant",
             "Which file?"},
            {R"({"source":"agent","action":"finish","args":{"final_thought":"Done.","thought":"t"}})",
             "assistant", "Done."},
            {R"({"source":"agent","action":"finish","args":{"final_thought":"","thought":"Done too."}})",
             "assistant", "Done too."},
            {R"({"source":"agent","action":"finish","message":"All done! What's next on the agenda?","args":{}})",
             "", ""},
            {R"({"source":"agent","action":"run","args":{"command":"ls","thought":"Let me look."}})",
             "assistant", "Let me look."},
            {R"({"source":"agent","action":"run","args":{"command":"ls","thought":""}})", "", ""},
            {R"({"source":"agent","action":"think","args":{"thought":"private"}})", "", ""},
            {R"({"source":"agent","action":"system","args":{"content":"You are OpenHands agent"}})", "", ""},
            {R"({"source":"user","action":"recall","args":{"query":"fix it","thought":""}})", "", ""},
            {R"({"source":"environment","action":"change_agent_state","args":{"agent_state":"running"}})", "",
             ""},
            {R"({"source":"environment","action":"message","args":{"content":"state"}})", "", ""},
            {R"({"source":"agent","observation":"run","content":"total 8","message":"Command ran"})", "", ""},
            {R"({"source":"user","action":"message","args":"fix it"})", "", ""},
            {R"({"source":1,"action":["message"],"args":{"content":"x"}})", "", ""},
            {R"({"source":"user","action":"message","args":{"content":{"text":"nested"}}})", "user",
             "nested"},
            {R"([1, 2])", "", ""},
        }) {
        const auto turn = sources::openhands_event_turn(parse_json(c.event));
        if (std::string(c.role).empty()) {
            EXPECT_FALSE(turn.has_value()) << c.event;
        } else {
            ASSERT_TRUE(turn.has_value()) << c.event;
            EXPECT_EQ(turn->role, c.role) << c.event;
            EXPECT_EQ(turn->text, c.text) << c.event;
        }
    }
}

// An event file cut short (or being written) fails the conversation with
// one error naming that file, so that the index keeps what it held and the
// conversation is read again next time; wrong types are passed over.
TEST(OpenHandsReader, DamagedEventFiles) {
    REQUIRE_REAL_SAMPLES();
    TempDir dir;
    const std::string events = place_conversation(dir);
    const std::string finish = events + "/22.json";
    const std::string whole = TempDir::read_all(finish);
    for (const std::string& bytes : {whole.substr(0, whole.size() / 2), std::string()}) {
        dir.write(".openhands/sessions/" + std::string(CONVERSATION) + "/events/22.json", bytes);
        try {
            collect(sources::openhands_messages, events);
            ADD_FAILURE() << "a damaged event was read";
        } catch (const wendlow::models::ReadError& error) {
            EXPECT_NE(std::string(error.what()).find(finish), std::string::npos) << error.what();
        }
    }
    dir.write(".openhands/sessions/" + std::string(CONVERSATION) + "/events/22.json",
              R"({"id": "22", "timestamp": 5, "source": "agent", "action": "finish", "args": [1]})");
    dir.write(".openhands/sessions/" + std::string(CONVERSATION) + "/metadata.json", R"({"title": ")");
    const auto records = collect(sources::openhands_messages, events);
    EXPECT_TRUE(
        records_match(records, {"line", "role", "title"},
                      {{2, "user",
                        "After pushing a first time to GitHub, on subsequent pushes : Close the current PR "
                        "and open a new one to trigger a new Go..."},
                       {8, "assistant", any}}));
}

// $FILE_STORE_PATH replaces ~/.openhands; a conversation is listed by its
// events folder, and only one that has one.
TEST(OpenHandsReader, ConversationsAreFoundInTheFileStore) {
    TempDir dir;
    for (const char* file : {"h/.openhands/sessions/b/events/0.json", "h/.openhands/sessions/a/events/0.json",
                             "h/.openhands/sessions/a/metadata.json", "h/.openhands/sessions/c/metadata.json",
                             "h/.openhands/sessions/loose.json", "store/sessions/d/events/1.json"})
        dir.write(file, "{}");
    const auto listed = [&](wendlow::paths::Environment env) {
        return sources::openhands_paths(
            sources::resolve_roots(dir.path("h"), env, wendlow::paths::PathStyle::Posix),
            wendlow::paths::PathStyle::Posix);
    };
    EXPECT_EQ(listed({}), (std::vector<std::string>{dir.path("h/.openhands/sessions/a/events"),
                                                    dir.path("h/.openhands/sessions/b/events")}));
    EXPECT_EQ(listed({{"FILE_STORE_PATH", dir.path("store")}}),
              std::vector<std::string>{dir.path("store/sessions/d/events")});
    EXPECT_EQ(listed({{"FILE_STORE_PATH", "~/.openhands"}}), listed({}));
}

}  // namespace
