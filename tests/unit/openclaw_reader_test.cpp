// OpenClaw's sessions: the wrapping its chat channels put around a message
// taken off (and nothing else), the real sessions of an OpenClaw install
// (found through WENDLOW_REAL_SAMPLES, skipped when unset) laid out as
// OpenClaw keeps them, the display names of sessions.json, the files
// listed, a reading resumed from where it stopped, and hostile copies.

#include "sources/openclaw_reader.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "../support/real_samples.hpp"
#include "../support/records.hpp"
#include "../support/source_listing.hpp"
#include "../support/temp_dir.hpp"
#include "models/message_sink.hpp"
#include "sources/catalogue_roots.hpp"
#include "sources/openclaw_text.hpp"

namespace {

namespace fs = std::filesystem;
namespace sources = wendlow::sources;
using wendlow::models::ThreadMessage;
using wendlow::testing::any;
using wendlow::testing::collect;
using wendlow::testing::real_sample;
using wendlow::testing::records_match;
using wendlow::testing::TempDir;

// The session id is the stem of the file's name, and the tests expect it back as the thread_id.
const std::string SUBAGENT_ID = "68ac811b-2390-42e8-9760-eaa59ccf5c99";
const std::string RESET_ID = "bc462b51-cb3c-4b32-be3d-7fc284cee405";
// An archive's name is the live file's name followed by ".reset." and a time written with dashes
// in place of colons. The reader has to take the thread id from the part before ".jsonl", which is
// RESET_ID.
const std::string RESET_NAME = RESET_ID + ".jsonl.reset.2026-03-09T07-41-35.557Z";

// Binary mode keeps each byte as it is in the file, which matters because the resume test cuts
// this text at byte offsets and writes it back. A file that cannot be opened gives an empty
// string.
std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Copies a sample to the place OpenClaw would keep it, below the temporary directory, and returns
// the path of the copy. Tests may rewrite the copy, while the sample stays untouched.
std::string place(const TempDir& dir, const std::string& sample, const std::string& relative) {
    return wendlow::testing::copy_real_sample(sample, dir.place(relative));
}

// One row of a text table: name is printed when the row fails, text goes in and kept is what must
// come out. The user and the assistant tests share it.
struct UnwrapCase {
    const char* name;
    std::string text;
    std::string kept;
};

TEST(OpenClawText, TheChannelsWrappingComesOffTheFrontOnly) {
    // Several wrappings can sit on top of each other and come off in turn. In the "system lines"
    // row the two System lines go first, then the blank line, then the time prefix, leaving "what
    // failed?". In the sub-agent row the time prefix goes, then the context up to and including
    // "[Subagent Task]:", and the blank line inside the task stays.
    const std::vector<UnwrapCase> cases = {
        {"time prefix", "[Sun 2026-03-08 14:34 UTC] Gabriel, introduce yourself",
         "Gabriel, introduce yourself"},
        {"time with seconds and an offset", "[Mon 2026-03-09 02:10:38 GMT+8] hi", "hi"},
        {"system lines",
         "System: [2026-01-12 12:19:17 UTC] Exec finished\nSystem: [2026-01-12 12:19:20 UTC] Node up\n\n"
         "[Mon 2026-01-12 12:20 UTC] what failed?",
         "what failed?"},
        {"fenced metadata blocks",
         "Conversation info (untrusted metadata):\n```json\n{\n  \"message_id\": \"77\"\n}\n```\n\n"
         "Sender (untrusted metadata):\n```json\n{\"name\": \"Lucy\"}\n```\n\nfix the build",
         "fix the build"},
        {"bare metadata block", "Sender (untrusted metadata):\n{\n  \"id\": {\"a\": 1}\n}\nhello", "hello"},
        {"cron job", "[cron:4f2a daily digest] Summarise the inbox", "Summarise the inbox"},
        {"sub-agent context",
         "[Sat 2026-04-04 04:03 UTC] [Subagent Context] You are running as a subagent (depth 1/1). Results "
         "auto-announce.\n\n[Subagent Task]: You are building a skill\n\nStep one",
         "You are building a skill\n\nStep one"},
        // Lookalikes and unfinished forms stay as the person wrote them.
        {"no weekday", "[2026-03-08 14:34 UTC] note", "[2026-03-08 14:34 UTC] note"},
        {"prefix not at the front", "see [Sun 2026-03-08 14:34 UTC] there",
         "see [Sun 2026-03-08 14:34 UTC] there"},
        {"unclosed metadata fence", "Sender (untrusted metadata):\n```json\n{\"a\": 1}\nmy words",
         "Sender (untrusted metadata):\n```json\n{\"a\": 1}\nmy words"},
        {"label inside a sentence", "What is Sender (untrusted metadata): for?",
         "What is Sender (untrusted metadata): for?"},
        {"context without its end", "[Subagent Context] only this", "[Subagent Context] only this"},
        {"system without a time", "System: reboot please", "System: reboot please"},
        {"cron without its end", "[cron:abc no bracket", "[cron:abc no bracket"},
        {"plain text", "  indented code\n", "  indented code\n"},
        {"empty", "", ""},
    };
    // EXPECT and not ASSERT, so that one failing row does not hide the results of the rows after
    // it.
    for (const UnwrapCase& c : cases) EXPECT_EQ(sources::openclaw_user_text(c.text), c.kept) << c.name;
}

TEST(OpenClawText, AReplyTagComesOffAnAnswer) {
    // A tag is dropped only as a whole, from "[[reply_to" to "]]", and only when nothing but blank
    // lines stands before it. The space after it goes too, so "[[reply_to:8812]] Done." becomes
    // "Done.".
    const std::vector<UnwrapCase> cases = {
        {"current", "[[reply_to_current]] Hey Lucy", "Hey Lucy"},
        {"by id", "[[reply_to:8812]] Done.", "Done."},
        {"after blank lines", "\n\n[[reply_to_current]] ok", "ok"},
        {"not at the front", "I wrote [[reply_to_current]] here", "I wrote [[reply_to_current]] here"},
        {"unclosed", "[[reply_to:12 and more", "[[reply_to:12 and more"},
        // An answer keeps the user's wrapping forms: only people's messages carry them.
        {"a time prefix stays", "[Sun 2026-03-08 14:34 UTC] x", "[Sun 2026-03-08 14:34 UTC] x"},
    };
    for (const UnwrapCase& c : cases) EXPECT_EQ(sources::openclaw_assistant_text(c.text), c.kept) << c.name;
}

TEST(OpenClawText, HeartbeatsAreNoConversation) {
    // False means the message is left out. The prompt is known by how it opens: the same words
    // inside a longer request, as in "Please read HEARTBEAT.md and tell me", are kept.
    EXPECT_FALSE(sources::keeps_openclaw_text(
        "user", "Read HEARTBEAT.md if it exists (workspace context). Follow it strictly."));
    EXPECT_FALSE(sources::keeps_openclaw_text("assistant", "HEARTBEAT_OK"));
    EXPECT_TRUE(sources::keeps_openclaw_text("user", "Please read HEARTBEAT.md and tell me"));
    // The answer has to be the bare token to be left out. With more text after it, it may tell the
    // person something and is kept.
    EXPECT_TRUE(sources::keeps_openclaw_text("assistant", "HEARTBEAT_OK, and one more thing"));
    // The role counts as well as the text: the token is dropped as an assistant's answer but kept
    // when a user typed it.
    EXPECT_TRUE(sources::keeps_openclaw_text("user", "HEARTBEAT_OK"));
}

// Lays the samples out in a fresh directory for each test, since GoogleTest builds a new fixture
// object per test. A test may therefore overwrite its copies without disturbing the next one.
class OpenClawRealSamples : public ::testing::Test {
protected:
    void SetUp() override {
        // Has to come first: without the samples there is nothing to copy in the lines below.
        REQUIRE_REAL_SAMPLES();
        // The sample's own file name has a prefix in front of the id. The copy drops it, so that
        // the name is the one OpenClaw would use and the id can be read from it.
        subagent = place(dir, "openclaw/cat-tj." + SUBAGENT_ID + ".jsonl",
                         ".openclaw/agents/main/sessions/" + SUBAGENT_ID + ".jsonl");
        // The returned path is not kept because no test opens this file directly. It is found from
        // its place beside the session file, when a session is titled or looked up.
        place(dir, "openclaw/cat-tj.sessions.subset.json", ".openclaw/agents/main/sessions/sessions.json");
        // Goes under another agent than the sub-agent run, so the sessions.json placed above is
        // not beside it.
        archive = place(dir, "openclaw/cat-tj.gabriel." + RESET_NAME,
                        ".openclaw/agents/gabriel/sessions/" + RESET_NAME);
    }

    TempDir dir;
    std::string subagent;
    std::string archive;
};

TEST_F(OpenClawRealSamples, ASubAgentRunKeepsItsTaskAndItsOneAnswer) {
    // 11 lines: the header, model and thinking changes, two custom rows, the
    // task (line 5), an answer with text and a tool call (6), a tool call
    // alone (8), two tool results (7, 9) and an aborted turn with no content
    // and an error (11). Two messages.
    const auto records = collect(sources::openclaw_messages, subagent);
    // The prompt is cut at 120 characters, in the middle of "orchestrator", and "..." is added,
    // giving 123 in all.
    const std::string title =
        "You are building a new OpenClaw skill called \"pipeline-orchestrator\" at "
        "~/.openclaw/workspace/skills/pipeline-orchestrat...";
    EXPECT_TRUE(records_match(
        records, {"source", "thread_id", "message_id", "line", "timestamp", "role", "cwd", "title"},
        {{"openclaw", SUBAGENT_ID, "ce51b2a4", 5, "2026-04-04T04:03:41.884Z", "user",
          "/home/openclaw/.openclaw/workspace", title},
         {"openclaw", SUBAGENT_ID, "f422c05b", 6, "2026-04-04T04:06:19.825Z", "assistant",
          "/home/openclaw/.openclaw/workspace", title}}));
    ASSERT_EQ(records.size(), 2u);
    // The task without the time and the sub-agent's standing instructions.
    EXPECT_TRUE(
        records[0].text.starts_with("You are building a new OpenClaw skill called \"pipeline-orchestrator\""))
        << records[0].text.substr(0, 120);
    // The same turn also holds a tool call, and nothing of it may show up in the text.
    EXPECT_EQ(records[1].text,
              "I'll build the entire pipeline-orchestrator skill. Let me create all files in parallel since "
              "they're independent.");
    // sessions.json names it by its key and gives it no display name.
    const sources::OpenClawListing listing = sources::openclaw_listing(subagent);
    // The id inside the key is not the session's own id, so the entry cannot be found by looking
    // for the session id in the key.
    EXPECT_EQ(listing.key, "agent:main:subagent:b6f01560-d6ef-4e0c-ae20-cb988307845e");
    // With no display name to use, the title falls back to the first prompt, as checked above.
    EXPECT_EQ(listing.display_name, "");
}

TEST_F(OpenClawRealSamples, AResetArchiveIsTheWholeEarlierConversation) {
    // 180 lines: 86 user messages and 87 answers (74 with thinking before
    // their text, one with a tool call after it); the thinking, one tool
    // result and the header, model, thinking-level and three custom rows
    // give nothing.
    const auto records = collect(sources::openclaw_messages, archive);
    // 86 user messages and 87 answers make 173. Fatal, because front, back and records[1] are used
    // below.
    ASSERT_EQ(records.size(), 173u);
    int users = 0;
    for (const ThreadMessage& m : records) {
        // The comparison gives a bool, which adds 1 for a user message and 0 for an answer.
        users += m.role == "user";
        EXPECT_EQ(m.thread_id, RESET_ID);
        EXPECT_EQ(m.cwd, "/home/openclaw/.openclaw/workspace-gabriel");
        // The title is made from the prompt after its time prefix has come off. It is under the
        // cut length, so it has no "..." at its end.
        EXPECT_EQ(
            m.title,
            "Gabriel, introduce yourself briefly to Lucy. She's asking if the Council can communicate.");
        EXPECT_FALSE(m.text.starts_with("[[reply_to")) << m.line;
        // Two weekdays are enough: the conversation runs from Sunday 2026-03-08 to Monday
        // 2026-03-09, so a prefix left on would start with one of them.
        EXPECT_FALSE(m.text.starts_with("[Sun ") || m.text.starts_with("[Mon ")) << m.line;
    }
    EXPECT_EQ(users, 86);
    EXPECT_TRUE(records_match(
        {records.front(), records[1], records.back()}, {"message_id", "line", "timestamp", "role", "text"},
        {{"4b41a576", 5, "2026-03-08T14:34:11.892Z", "user",
          "Gabriel, introduce yourself briefly to Lucy. She's asking if the Council can "
          "communicate."},
         {"6bd1c4f2", 6, "2026-03-08T14:34:15.473Z", "assistant", any},
         {"6c365603", 180, "2026-03-09T07:29:55.441Z", "assistant",
          "I'm running **Claude Opus 4.6** via AWS Bedrock. Can't speak for the others — "
          "you'd need to ask each one, or check their sessions. Want me to find out? 🧠"}}));
    EXPECT_TRUE(records[1].text.starts_with("Hey Lucy 👋 I'm **Gabriel — The Voice**.")) << records[1].text;
    // An archive is no live session of any key.
    EXPECT_EQ(sources::openclaw_listing(archive).key, "");
}

TEST_F(OpenClawRealSamples, AReadingResumedAnywhereEndsAsAWholeReading) {
    const std::string text = read_all(archive);
    // The archive's content is put under the live file's name, because a live session is the kind
    // of file that grows between two readings.
    const std::string grown = dir.path(".openclaw/agents/gabriel/sessions/" + RESET_ID + ".jsonl");
    dir.write(".openclaw/agents/gabriel/sessions/" + RESET_ID + ".jsonl", text);
    // One reading from start to end is the reference that each resumed reading is compared with.
    const auto whole = collect(sources::openclaw_messages, grown);
    ASSERT_EQ(whole.size(), 173u);
    // The cuts cover the edges: 0 is an empty file, 1 leaves the header alone, 5 ends just after
    // the first prompt, and 179 leaves only the last answer to come. 33 and 100 fall inside the
    // conversation.
    for (const std::size_t lines : {std::size_t{0}, std::size_t{1}, std::size_t{5}, std::size_t{33},
                                    std::size_t{100}, std::size_t{179}}) {
        // The file as it stood after `lines` lines, read whole; then grown
        // to its end and read on from where that reading stopped.
        std::size_t cut = 0;
        // Each step moves cut to the byte after the next newline, so the shortened file ends on a
        // whole line. For 0 lines the loop does not run and cut stays 0. The file has 180 lines,
        // so the newline looked for is there even at 179.
        for (std::size_t n = 0; n < lines; ++n) cut = text.find('\n', cut) + 1;
        dir.write(".openclaw/agents/gabriel/sessions/" + RESET_ID + ".jsonl", text.substr(0, cut));
        std::vector<ThreadMessage> read;
        // Both readings append to the same vector, which should then equal one whole reading.
        // Returning true lets each reading run on to the end of the file.
        const auto keep = [&](ThreadMessage&& m) {
            read.push_back(std::move(m));
            return true;
        };
        // An empty ReadResume starts at the beginning. The value returned marks where this reading
        // stopped, and must be taken before the file is grown.
        const sources::ReadResume stopped = sources::openclaw_messages_from(grown, {}, keep);
        dir.write(".openclaw/agents/gabriel/sessions/" + RESET_ID + ".jsonl", text);
        // From the cut at 5 on, the header and the first prompt lie before the point where this
        // reading starts. Its records must still get the cwd, title and numbering that those
        // earlier lines settle.
        sources::openclaw_messages_from(grown, stopped, keep);
        // A larger count would mean that lines were read twice, a smaller one that some were
        // skipped. Fatal, because the loop below uses the same index for both vectors.
        ASSERT_EQ(read.size(), whole.size()) << lines;
        for (std::size_t i = 0; i < read.size(); ++i) {
            EXPECT_EQ(read[i].doc_key(), whole[i].doc_key()) << lines;
            EXPECT_EQ(read[i].text, whole[i].text);
            EXPECT_EQ(read[i].title, whole[i].title) << lines << " " << i;
            EXPECT_EQ(read[i].timestamp, whole[i].timestamp);
            EXPECT_EQ(read[i].cwd, whole[i].cwd);
        }
    }
}

TEST(OpenClawReader, ADisplayNameTitlesTheSessionAndARenameRefusesAResumedReading) {
    TempDir dir;
    const std::string sessions = ".openclaw/agents/main/sessions/";
    // A small session whose first two messages are a heartbeat and its answer. The first prompt
    // that counts is therefore m3, on the fourth line.
    const std::string file = dir.write(
        sessions + "s1.jsonl",
        R"({"type":"session","version":3,"id":"s1","timestamp":"2026-03-01T10:00:00.000Z","cwd":"/home/u/.openclaw/workspace"})"
        "\n"
        R"({"type":"message","id":"m1","parentId":null,"timestamp":"2026-03-01T10:00:01.000Z","message":{"role":"user","content":[{"type":"text","text":"Read HEARTBEAT.md if it exists (workspace context)."}]}})"
        "\n"
        R"({"type":"message","id":"m2","parentId":"m1","timestamp":"2026-03-01T10:00:02.000Z","message":{"role":"assistant","content":[{"type":"text","text":"HEARTBEAT_OK"}]}})"
        "\n"
        R"({"type":"message","id":"m3","parentId":"m2","timestamp":"2026-03-01T10:01:00.000Z","message":{"role":"user","content":[{"type":"text","text":"[Sun 2026-03-01 10:01 UTC] plan the trip"}]}})"
        "\n");
    // Writes the sessions.json that lists session s1. Its sessionFile points to a directory that
    // is not the file's own, yet the entry must still be matched to it. An empty name leaves the
    // displayName member out altogether.
    const auto index = [&](const std::string& name) {
        dir.write(
            sessions + "sessions.json",
            R"({"agent:main:telegram:dm:42": {"sessionId": "s1", "sessionFile": "/elsewhere/s1.jsonl", )"
            R"("updatedAt": 1772359260000)" +
                (name.empty() ? std::string() : R"(, "displayName": ")" + name + "\"") + "}}");
    };
    index("Trip planning");
    const auto records = collect(sources::openclaw_messages, file);
    // The heartbeat and its answer are OpenClaw's, not the person's.
    EXPECT_TRUE(records_match(records, {"message_id", "role", "title", "text"},
                              {{"m3", "user", "Trip planning", "plan the trip"}}));
    EXPECT_EQ(sources::openclaw_listing(file).key, "agent:main:telegram:dm:42");

    // The resume point is taken while the session is called "Trip planning". The records
    // themselves are thrown away, as only the point is needed.
    const sources::ReadResume stopped =
        sources::openclaw_messages_from(file, {}, [](ThreadMessage&&) { return true; });
    // The same name: the reading goes on; another name: refused before reading.
    EXPECT_NO_THROW(sources::openclaw_messages_from(file, stopped, [](ThreadMessage&&) { return true; }));
    // A file of the same size and time would be the cached index: change both.
    index("Trip to Lisbon, planned");
    // Moved an hour ahead because two writes close together may get the same modification time.
    std::filesystem::last_write_time(dir.path() + "/" + sessions + "sessions.json",
                                     std::filesystem::file_time_type::clock::now() + std::chrono::hours(1));
    // Going on would put the new title on later records while those already read keep the old one,
    // so the caller has to read the file again from the start.
    EXPECT_THROW(sources::openclaw_messages_from(file, stopped, [](ThreadMessage&&) { return true; }),
                 std::invalid_argument);
    // A whole reading has no earlier title to agree with, so it accepts the new name.
    EXPECT_TRUE(
        records_match(collect(sources::openclaw_messages, file), {"title"}, {{"Trip to Lisbon, planned"}}));
    index("");
    // Two hours, so that the time differs from the one set for the previous rewrite as well.
    std::filesystem::last_write_time(dir.path() + "/" + sessions + "sessions.json",
                                     std::filesystem::file_time_type::clock::now() + std::chrono::hours(2));
    // Without a display name the title comes from the first message that is kept, with its time
    // prefix removed. The heartbeat prompt stands earlier in the file but must not become the
    // title.
    EXPECT_TRUE(records_match(collect(sources::openclaw_messages, file), {"title"}, {{"plan the trip"}}));
}

TEST(OpenClawReader, HostileRowsGiveNothingAndACutLineEndsTheReading) {
    TempDir dir;
    // Each row after the header is valid JSON of a wrong shape, except the last two: an array for
    // a row, a string for the message, an array for the role, a number for the content, a null
    // text. Row e is usable apart from its numeric timestamp, and row f breaks off inside a string
    // with no newline.
    const std::string file = dir.write(
        ".openclaw/agents/main/sessions/h.jsonl",
        R"({"type":"session","version":3,"id":"h","cwd":null})"
        "\n"
        R"(["not", "an", "object"])"
        "\n"
        R"({"type":"message","id":"a","message":"text"})"
        "\n"
        R"({"type":"message","id":"b","message":{"role":["user"],"content":"x"}})"
        "\n"
        R"({"type":"message","id":"c","message":{"role":"user","content":5}})"
        "\n"
        R"({"type":"message","id":"d","message":{"role":"user","content":[{"type":"text","text":null}]}})"
        "\n"
        R"({"type":"message","id":"e","timestamp":12,"message":{"role":"user","content":[{"type":"text","text":"[Sun 2026-03-01 10:01 UTC] kept"}]}})"
        "\n"
        R"({"type":"message","id":"f","message":{"role":"assistant","content":[{"type":"text","text":"cut sho)");
    const auto records = collect(sources::openclaw_messages, file);
    EXPECT_TRUE(records_match(records, {"thread_id", "message_id", "line", "timestamp", "cwd", "text"},
                              {{"h", "e", 7, "1970-01-01T00:00:12Z", "", "kept"}}));
    // Damage inside a file is passed over, but a file that is not there is an error the caller
    // gets to see.
    EXPECT_THROW(
        collect(sources::openclaw_messages, dir.path() + "/.openclaw/agents/main/sessions/gone.jsonl"),
        wendlow::models::ReadError);
    // A broken sessions.json names nothing and stops nothing.
    dir.write(".openclaw/agents/main/sessions/sessions.json", "{\"agent:main:main\": {\"sessionId\": \"h\"");
    // The session still gives its one message. The listing is what is lost, so the key below is
    // empty.
    EXPECT_EQ(collect(sources::openclaw_messages, file).size(), 1u);
    EXPECT_EQ(sources::openclaw_listing(file).key, "");
}

TEST(OpenClawReader, SessionFilesOfEveryAgentAreListedAndNothingElse) {
    TempDir dir;
    // The files are all alike in content, so the listing can tell them apart by name and place
    // alone. A reset archive counts as a session, while a deleted one, a lock and a file in a
    // deeper directory do not.
    for (const char* file : {
             "home/.openclaw/agents/main/sessions/a.jsonl",
             "home/.openclaw/agents/main/sessions/a.jsonl.reset.2026-03-09T07-41-35.557Z",
             "home/.openclaw/agents/main/sessions/t-topic-9.jsonl",
             "home/.openclaw/agents/gabriel/sessions/g.jsonl",
             // Not sessions, or not where OpenClaw keeps them:
             "home/.openclaw/agents/main/sessions/b.jsonl.deleted.2026-03-10T00-00-00.000Z",
             "home/.openclaw/agents/main/sessions/a.jsonl.lock",
             "home/.openclaw/agents/main/sessions/sessions.json",
             "home/.openclaw/agents/main/sessions/old/c.jsonl",
             "home/.openclaw/agents/main/agent/models.jsonl",
             "home/.openclaw/workspace/notes.jsonl",
             "state/agents/main/sessions/s.jsonl",
         })
        dir.write(file, "{}\n");
    const std::string home = dir.path() + "/home";
    // Gives the listed paths relative to the temporary directory, so that the expected values can
    // be written out whatever its name is.
    const auto listed = [&](const wendlow::paths::Environment& env) {
        return wendlow::testing::listed_below(sources::openclaw_paths, home, env, dir.path());
    };
    EXPECT_EQ(listed({}), (std::vector<std::string>{
                              "home/.openclaw/agents/gabriel/sessions/g.jsonl",
                              "home/.openclaw/agents/main/sessions/a.jsonl",
                              "home/.openclaw/agents/main/sessions/a.jsonl.reset.2026-03-09T07-41-35.557Z",
                              "home/.openclaw/agents/main/sessions/t-topic-9.jsonl",
                          }));
    // The variable replaces the default place and does not add to it: nothing below home is listed
    // any more. The directory it names holds agents directly, with no .openclaw level between.
    EXPECT_EQ(listed({{"OPENCLAW_STATE_DIR", dir.path() + "/state"}}),
              (std::vector<std::string>{"state/agents/main/sessions/s.jsonl"}));
}

}  // namespace
