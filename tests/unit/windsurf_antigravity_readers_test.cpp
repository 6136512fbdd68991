// Windsurf's Cascade transcripts and Antigravity's conversation logs: the
// real files (found through WENDLOW_REAL_SAMPLES, skipped when unset) laid
// out as the agents keep them, the files listed and left alone, the text a
// request keeps, and hostile copies.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../support/real_samples.hpp"
#include "../support/records.hpp"
#include "../support/temp_dir.hpp"
#include "models/message_sink.hpp"
#include "sources/antigravity_reader.hpp"
#include "sources/catalogue.hpp"
#include "sources/windsurf_reader.hpp"

namespace {

namespace fs = std::filesystem;
namespace sources = wendlow::sources;
using wendlow::models::ThreadMessage;
using wendlow::testing::any;
using wendlow::testing::collect;
using wendlow::testing::real_sample;
using wendlow::testing::records_match;
using wendlow::testing::TempDir;

const std::string WINDSURF_SAMPLE = "windsurf/git-ai.windsurf-session-simple.jsonl";
// The prefix first347 matches the 347 steps that the test of this log counts.
const std::string CLI_SAMPLE = "antigravity/anarchy-database-client.82084ec2.transcript_full.first347.jsonl";
const std::string IDE_SAMPLE = "antigravity/investing-math.brain-d493099f.transcript_full.jsonl";
// The shorter transcript.jsonl of the same conversation as IDE_SAMPLE, so both are placed under
// one id and compared with each other.
const std::string IDE_CUT_SAMPLE = "antigravity/investing-math.brain-d493099f.transcript.jsonl";
// Used as the folder name below brain, from which the expected thread_id comes; the log files
// themselves have the same name in each conversation.
const std::string CLI_ID = "82084ec2-09ba-42bd-8aef-93492f96a3f9";
const std::string IDE_ID = "d493099f-783d-4b86-9462-011f05b21b68";
// The working folder that a step of the Windsurf sample names, expected as the cwd of each of its
// records.
const std::string FOLDER = "/Users/aidancunniffe/Desktop/testing-gitflows-git-ai";

// The reader takes the source's name as its first argument, while collect calls with a file and a
// sink. The lambda fills in the name, which comes back as the source of each record.
std::vector<ThreadMessage> windsurf(const std::string& path) {
    return collect(
        [](const std::string& file, const wendlow::models::MessageSink& sink) {
            sources::read_windsurf("windsurf", file, sink);
        },
        path);
}

// The same adapter for Antigravity. One source name serves the IDE's logs and the CLI's, so the
// two are told apart by path and not by source.
std::vector<ThreadMessage> antigravity(const std::string& path) {
    return collect(
        [](const std::string& file, const wendlow::models::MessageSink& sink) {
            sources::read_antigravity("antigravity", file, sink);
        },
        path);
}

// Read as binary so that byte offsets into the samples, such as those at which the tests cut them,
// hold on any platform. A file that cannot be opened gives an empty string.
std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string place(const TempDir& dir, const std::string& sample, const std::string& relative) {
    return wendlow::testing::copy_real_sample(sample, dir.place(relative));
}

// The id is a folder name and the file name is one of two, the full log by default. Tests that
// need the cut log pass transcript.jsonl.
std::string log_of(const std::string& app, const std::string& id,
                   const std::string& name = "transcript_full.jsonl") {
    return ".gemini/" + app + "/brain/" + id + "/.system_generated/logs/" + name;
}

// 2026-01-02T03:04:05Z, the time a transcript without times of its own is dated by.
void set_last_change(const std::string& path) {
    // The first entry is the access time and the second the modification time. Both have zero
    // nanoseconds, so the expected timestamp has no fraction.
    const struct timespec times[2] = {{1767323045, 0}, {1767323045, 0}};
    // A fatal assertion in a helper returns from the helper alone: the test goes on after a
    // failure here and then fails on its timestamps too.
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Searching backwards from position 0 can match only at the start, so a long text is not scanned
// to its end.
bool starts_with(const std::string& text, const std::string& start) { return text.rfind(start, 0) == 0; }

}  // namespace

TEST(WindsurfReader, RealTranscriptGivesThePromptsAndAnswersOnly) {
    REQUIRE_REAL_SAMPLES();
    TempDir dir;
    // The stem trajectory-1 becomes the thread_id, as the expected records show.
    const std::string file = place(dir, WINDSURF_SAMPLE, ".windsurf/transcripts/trajectory-1.jsonl");
    // Has to come after the copy, which sets a new modification time, and before the read, which
    // dates the records by it.
    set_last_change(file);
    const auto records = windsurf(file);
    // 27 steps: 4 prompts and 5 answers; the 18 others are file views (5),
    // edits (2), commands (6), a listing, finds (2), a search and a resource
    // listing that failed.
    const std::string title = "Write a song in @[xyz.md]";
    const std::string time = "2026-01-02T03:04:05Z";
    // The line is the step's place in the file, so the steps left out show as gaps, such as 2 to 5
    // and 18 to 27. The first record already has the folder although a later step is the first to
    // name it, so the reader must know the folder before it hands out a message.
    EXPECT_TRUE(records_match(records, {"source", "thread_id", "line", "role", "timestamp", "cwd", "title"},
                              {{"windsurf", "trajectory-1", 1, "user", time, FOLDER, title},
                               {"windsurf", "trajectory-1", 2, "assistant", time, FOLDER, title},
                               {"windsurf", "trajectory-1", 5, "assistant", time, FOLDER, title},
                               {"windsurf", "trajectory-1", 9, "user", time, FOLDER, title},
                               {"windsurf", "trajectory-1", 10, "assistant", time, FOLDER, title},
                               {"windsurf", "trajectory-1", 11, "user", time, FOLDER, title},
                               {"windsurf", "trajectory-1", 13, "assistant", time, FOLDER, title},
                               {"windsurf", "trajectory-1", 18, "user", time, FOLDER, title},
                               {"windsurf", "trajectory-1", 27, "assistant", time, FOLDER, title}}));
    // Stops the test on a wrong count, because the checks below use front, back and index 3.
    ASSERT_EQ(records.size(), 9u);
    EXPECT_EQ(records.front().text, "Write a song in @[xyz.md]");
    EXPECT_EQ(records[3].text, "Eraase rewrite you cand o bettter");
    EXPECT_TRUE(
        starts_with(records.back().text,
                    "Called several tools to explore your workspace: - **Directory listing**: Found 8"))
        << records.back().text;
    // No command output, file content or edit reaches the text.
    for (const ThreadMessage& record : records) {
        // Both phrases are looked for in each record, and a failure prints the step's line so that
        // it can be found in the sample.
        EXPECT_EQ(record.text.find("git commit"), std::string::npos) << record.line;
        EXPECT_EQ(record.text.find("(Verse 1)"), std::string::npos) << record.line;
    }
}

TEST(WindsurfReader, HostileCopiesGiveWhatTheyStillHold) {
    REQUIRE_REAL_SAMPLES();
    TempDir dir;
    // The sample is cut in memory and written under a new name, so the real file is never changed.
    const std::string whole = read_all(real_sample(WINDSURF_SAMPLE));
    // Cut inside line 13: the six messages of lines 1 to 11 are kept, and the
    // folder, which line 6 names, still is.
    const std::string cut = dir.write(".windsurf/transcripts/cut.jsonl", whole.substr(0, 8877 + 40));
    EXPECT_TRUE(records_match(windsurf(cut), {"line", "role", "cwd"},
                              {{1, "user", FOLDER},
                               {2, "assistant", FOLDER},
                               {5, "assistant", FOLDER},
                               {9, "user", FOLDER},
                               {10, "assistant", FOLDER},
                               {11, "user", FOLDER}}));
    // Each of the first six lines is wrong in one way: a numeric cwd, a string for an object, a
    // list as type, a numeric prompt, a null answer and a list as the root. Such a line must be
    // passed over without ending the read.
    const std::string wrong =
        dir.write(".windsurf/transcripts/wrong.jsonl",
                  R"({"type": "run_command", "run_command": {"cwd": 7}})"
                  "\n"
                  R"({"type": "user_input", "user_input": "not an object"})"
                  "\n"
                  R"({"type": ["user_input"], "user_input": {"user_response": "x"}})"
                  "\n"
                  R"({"type": "user_input", "user_input": {"user_response": 12}})"
                  "\n"
                  R"({"type": "planner_response", "planner_response": {"response": null}})"
                  "\n"
                  R"([{"type": "user_input"}])"
                  "\n"
                  R"({"type": "user_input", "user_input": {"user_response": "kept"}})"
                  "\n"
                  R"({"type": "run_command", "run_command": {"cwd": "/p"}})"
                  "\n");
    EXPECT_TRUE(records_match(windsurf(wrong), {"thread_id", "line", "role", "cwd", "title", "text"},
                              {{"wrong", 7, "user", "/p", "kept", "kept"}}));
    // A missing file is an error, unlike a file that is present but holds nothing usable.
    EXPECT_THROW(windsurf(dir.path(".windsurf/transcripts/gone.jsonl")), wendlow::models::ReadError);
}

// JSON forbids raw control characters inside strings, so a strict parser would refuse these lines
// and lose both their messages and the folder.
TEST(WindsurfReader, RawControlCharactersInItsStringsLoseNoLine) {
    TempDir dir;
    // Written as Windsurf writes a command's output: the bytes as they came.
    const std::string file =
        dir.write(".windsurf/transcripts/raw.jsonl",
                  "{\"type\": \"run_command\", \"run_command\": {\"command\": \"ls\", "
                  "\"cwd\": \"/p\", \"output\": \"a\x01b\tc\x1b[31m\\\"quoted\\\"\"}}\n"
                  "{\"type\": \"user_input\", \"user_input\": {\"user_response\": "
                  "\"ring\x07 the \x1b[1mbell\x1b[0m\"}}\n"
                  "{\"type\": \"planner_response\",\t\"planner_response\": {\"response\": \"rang\"}}\n"
                  "{\"type\": \"user_input\", \"user_input\": {\"user_response\": \"cut\x02\n");
    // The cwd is in the line whose output has the raw bytes, so it shows that this line was read.
    // From the prompt the bell character goes, and so do the whole sequences ESC[1m and ESC[0m,
    // not just their first byte. The tab between two members is ordinary white space, and the cut
    // fourth line gives nothing.
    EXPECT_TRUE(records_match(windsurf(file), {"line", "role", "cwd", "text"},
                              {{2, "user", "/p", "ring the bell"}, {3, "assistant", "/p", "rang"}}));
}

TEST(WindsurfReader, TranscriptsAreListedAndTheEncryptedStoreIsNamedOnce) {
    TempDir dir;
    // Written before a.jsonl, while the expected list has a first, so the order does not come from
    // the order of writing.
    dir.write(".windsurf/transcripts/b.jsonl", "{}\n");
    dir.write(".windsurf/transcripts/a.jsonl", "{}\n");
    // Neither a file with another extension nor the hooks.json one folder up is a transcript.
    dir.write(".windsurf/transcripts/notes.txt", "x");
    dir.write(".windsurf/hooks.json", "{}");
    EXPECT_EQ(sources::source_paths("windsurf", dir.path(), wendlow::paths::Environment{}),
              (std::vector<std::string>{dir.path(".windsurf/transcripts/a.jsonl"),
                                        dir.path(".windsurf/transcripts/b.jsonl")}));

    // The lookup returns a pointer, dereferenced here because windsurf is expected to be a
    // built-in source.
    const sources::BuiltinSource& row = *sources::find_builtin_source("windsurf");
    // Without a store on disk there is nothing to tell the user, so there is no note.
    EXPECT_EQ(sources::unreadable_store_note(row, dir.path()), std::nullopt);
    // The folder now exists but holds no .pb file. The note depends on stored conversations, not
    // on the folder.
    dir.write(".codeium/windsurf/cascade/readme.txt", "x");
    EXPECT_EQ(sources::unreadable_store_note(row, dir.path()), std::nullopt);
    // The two .pb files give the "2 files" of the note; readme.txt is not counted. Their content
    // does not matter, as a few bytes are enough.
    dir.write(".codeium/windsurf/cascade/1.pb", "\x01\x02");
    dir.write(".codeium/windsurf/cascade/2.pb", "\x03");
    EXPECT_EQ(
        sources::unreadable_store_note(row, dir.path()),
        "Cascade's own store (" + dir.path(".codeium/windsurf/cascade") +
            ", 2 files) is encrypted and cannot be read; only the transcripts that a "
            "post_cascade_response_with_transcript hook has Windsurf write to ~/.windsurf/transcripts are "
            "indexed");
    // The store is still on disk here, so the missing note is due to the source asked about:
    // another source does not report Windsurf's store.
    EXPECT_EQ(sources::unreadable_store_note(*sources::find_builtin_source("codex"), dir.path()),
              std::nullopt);
}

TEST(AntigravityRequestText, TheRequestWithoutWhatTheAgentAddedToIt) {
    // The name is printed with a failure, as the contents are long and much alike.
    struct Case {
        const char* name;
        std::string content;
        std::string kept;
    };
    // If there are request tags, just what they enclose is kept, joined by a newline, so the x
    // between two requests goes. Without them the text is kept minus the added blocks. A tag left
    // open runs to the end: an open request keeps its rest, open metadata drops it. White space is
    // not trimmed here, hence the newlines round "fix the build".
    const std::vector<Case> cases = {
        {"request and metadata",
         "<USER_REQUEST>\nfix the build\n</USER_REQUEST>\n<ADDITIONAL_METADATA>\nThe current local time is: "
         "2026-08-04T11:49:05+03:00.\n</ADDITIONAL_METADATA>\n<USER_SETTINGS_CHANGE>\nmodel\n</"
         "USER_SETTINGS_CHANGE>",
         "\nfix the build\n"},
        {"two requests", "<USER_REQUEST>one</USER_REQUEST>x<USER_REQUEST>two</USER_REQUEST>", "one\ntwo"},
        {"unclosed request", "<USER_REQUEST>cut sho", "cut sho"},
        {"no request tag", "plain words<ADDITIONAL_METADATA>time</ADDITIONAL_METADATA> kept",
         "plain words kept"},
        {"settings only", "<USER_SETTINGS_CHANGE>model</USER_SETTINGS_CHANGE>", ""},
        {"unclosed metadata", "before<ADDITIONAL_METADATA>and the rest", "before"},
        {"empty", "", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(sources::antigravity_request_text(c.content), c.kept) << c.name;
}

TEST(AntigravityReader, RealCliLogGivesRequestsAndAnswers) {
    REQUIRE_REAL_SAMPLES();
    TempDir dir;
    // The id given to log_of is the one that each record must carry as its thread_id.
    const std::string file = place(dir, CLI_SAMPLE, log_of("antigravity-cli", CLI_ID));
    const auto records = antigravity(file);
    // 347 steps: 23 requests and 27 answers. Left out: 144 planner steps of
    // only tool calls (44 with thinking), thinking everywhere, 98 edits, 27
    // commands, 12 file views, 5 listings, a task note, 6 system messages, 2
    // checkpoints and 2 history markers.
    ASSERT_EQ(records.size(), 50u);
    // Counted in the loop so that the 50 records can be split: 23 requests leave 27 answers.
    std::size_t users = 0;
    for (const ThreadMessage& record : records) {
        users += record.role == "user" ? 1 : 0;
        EXPECT_EQ(record.thread_id, CLI_ID);
        // No folder is taken from this log, so cwd is empty and not a guess.
        EXPECT_EQ(record.cwd, "");
        // The title belongs to the conversation: answers and later requests carry the same one as
        // the first record.
        EXPECT_EQ(record.title, records.front().title);
        // The tag's name and the sentence inside the block are checked separately, so metadata
        // that lost its tags but kept its words would be noticed as well.
        EXPECT_EQ(record.text.find("ADDITIONAL_METADATA"), std::string::npos) << record.line;
        EXPECT_EQ(record.text.find("The current local time is"), std::string::npos) << record.line;
        EXPECT_EQ(record.text.find("I'm now"), std::string::npos) << record.line;  // thinking
    }
    EXPECT_EQ(users, 23u);
    EXPECT_TRUE(records_match({records.front(), records[1], records.back()},
                              {"source", "message_id", "line", "role", "timestamp"},
                              {{"antigravity", "step-0", 1, "user", "2026-08-04T08:49:05Z"},
                               {"antigravity", "step-2", 3, "assistant", "2026-08-04T08:49:05Z"},
                               {"antigravity", "step-341", 342, "user", "2026-08-04T10:48:05Z"}}));
    // Compared in full, so a tag or a line break left over from the request's wrapping would fail
    // here.
    EXPECT_EQ(records.front().text,
              "Пишу свои модуль плагин для database vs code . С чего начать. По функционалу мне нужен полный "
              "клон cweijan.vscode-database-client2-9.0.2");
    // Only the start is compared, which leaves the length of a title open.
    EXPECT_TRUE(starts_with(records.front().title, "Пишу свои модуль плагин для database vs code"));
    EXPECT_TRUE(starts_with(records[1].text, "Создание полного клона плагина **Database Client**"));
    EXPECT_TRUE(
        starts_with(records.back().text, "Смотри по там в ElasticSeach авторизация не ElasticSearch"));
}

TEST(AntigravityReader, RealIdeLogStartsLateAndHoldsRequestsOnly) {
    REQUIRE_REAL_SAMPLES();
    TempDir dir;
    const std::string file = place(dir, IDE_SAMPLE, log_of("antigravity", IDE_ID));
    // The window starts at step 931. Every planner step there is thinking and
    // tool calls (12) or nothing (1); 13 reminders, 8 images, 7 edits, 2 file
    // views, 2 commands and a listing give nothing either.
    const auto records = antigravity(file);
    EXPECT_TRUE(
        records_match(records, {"thread_id", "message_id", "line", "role", "timestamp", "title", "text"},
                      {{IDE_ID, "step-953", 22, "user", "2026-07-03T01:40:42Z", "Continue", "Continue"},
                       {IDE_ID, "step-966", 35, "user", "2026-07-03T01:42:39Z", "Continue", any}}));
    ASSERT_EQ(records.size(), 2u);
    EXPECT_TRUE(starts_with(records[1].text, "你还记得我们规划的完整25篇分五大模块吗"));
}

TEST(AntigravityReader, BothAppsAreListedTheFullLogBeforeTheCutOne) {
    TempDir dir;
    // Conversation b-ide has both logs and a-ide just the cut one. The expected list has the full
    // log for the first and transcript.jsonl for the second, so each conversation is read once and
    // none is lost.
    dir.write(log_of("antigravity", "b-ide"), "{}\n");
    dir.write(log_of("antigravity", "b-ide", "transcript.jsonl"), "{}\n");
    dir.write(log_of("antigravity", "a-ide", "transcript.jsonl"), "{}\n");
    // The CLI has a folder of its own beside the IDE's, with the same layout below it.
    dir.write(log_of("antigravity-cli", "c-cli"), "{}\n");
    // Artifacts, media, task logs and the encrypted conversations stay out.
    dir.write(".gemini/antigravity/brain/b-ide/task.md", "x");
    dir.write(".gemini/antigravity/brain/b-ide/tasks/1.log", "x");
    // This conversation has a folder but no log, so it must not appear in the list.
    dir.write(".gemini/antigravity/brain/d-none/implementation_plan.md", "x");
    dir.write(".gemini/antigravity/conversations/b-ide.pb", "x");
    // A .jsonl directly in brain belongs to no conversation folder, so there would be no id to
    // take from its path.
    dir.write(".gemini/antigravity/brain/loose.jsonl", "{}\n");
    // Sorted by path: a-ide before b-ide, and antigravity before antigravity-cli, whatever the
    // order of writing.
    EXPECT_EQ(sources::source_paths("antigravity", dir.path(), wendlow::paths::Environment{}),
              (std::vector<std::string>{dir.path(log_of("antigravity", "a-ide", "transcript.jsonl")),
                                        dir.path(log_of("antigravity", "b-ide")),
                                        dir.path(log_of("antigravity-cli", "c-cli"))}));
    // A home folder that does not exist gives an empty list and does not throw.
    EXPECT_TRUE(
        sources::source_paths("antigravity", dir.path("nowhere"), wendlow::paths::Environment{}).empty());
}

TEST(AntigravityReader, TheCutLogGivesTheSameMessagesWhereNothingWasCut) {
    REQUIRE_REAL_SAMPLES();
    TempDir dir;
    // Both logs go into the same conversation folder under different file names, so the second
    // copy does not overwrite the first.
    const auto full = antigravity(place(dir, IDE_SAMPLE, log_of("antigravity", IDE_ID)));
    const auto cut =
        antigravity(place(dir, IDE_CUT_SAMPLE, log_of("antigravity", IDE_ID, "transcript.jsonl")));
    // The loop below uses one index for both lists, so a difference in length has to end the test
    // first.
    ASSERT_EQ(cut.size(), full.size());
    for (std::size_t i = 0; i < cut.size(); ++i) {
        // Equal ids matter because either log may be the one listed: a message keeps its identity
        // whichever of the two was read.
        EXPECT_EQ(cut[i].message_id, full[i].message_id);
        EXPECT_EQ(cut[i].thread_id, IDE_ID);
    }
}

TEST(AntigravityReader, HostileCopiesGiveWhatTheyStillHold) {
    REQUIRE_REAL_SAMPLES();
    TempDir dir;
    const std::string whole = read_all(real_sample(CLI_SAMPLE));
    // Cut inside its sixth line: the requests of lines 1 and 5 and the answer
    // of line 3 are kept.
    std::size_t at = 0;
    for (int line = 0; line < 5; ++line) at = whole.find('\n', at) + 1;
    const std::string cut = dir.write(log_of("antigravity-cli", "cut"), whole.substr(0, at + 60));
    // The thread_id is "cut", the name of the conversation's folder; the file is called
    // transcript_full.jsonl as usual.
    EXPECT_TRUE(records_match(antigravity(cut), {"thread_id", "line", "role"},
                              {{"cut", 1, "user"}, {"cut", 3, "assistant"}, {"cut", 5, "user"}}));
    // The first five lines give nothing: a number, a list as type, an object as content, an answer
    // of spaces and a bare string. The last two have good text with a step_index that is no whole
    // number, so the text must survive without its id.
    const std::string wrong =
        dir.write(log_of("antigravity-cli", "wrong"),
                  R"({"type": "USER_INPUT", "content": 5})"
                  "\n"
                  R"({"type": ["USER_INPUT"], "content": "<USER_REQUEST>x</USER_REQUEST>"})"
                  "\n"
                  R"({"type": "PLANNER_RESPONSE", "content": {"text": "no"}})"
                  "\n"
                  R"({"type": "PLANNER_RESPONSE", "content": "   "})"
                  "\n"
                  R"("USER_INPUT")"
                  "\n"
                  R"({"type": "USER_INPUT", "step_index": "7", "created_at": 1767323045,)"
                  R"( "content": "<USER_REQUEST>kept</USER_REQUEST>"})"
                  "\n"
                  R"({"type": "PLANNER_RESPONSE", "step_index": 8.5, "content": "answer"})"
                  "\n");
    // With "7" and 8.5 refused as step numbers, the id is made from the folder's name and the
    // line, as in wrong:6. The number 1767323045 is read as seconds, giving 03:04:05. The answer
    // has no created_at and its timestamp stays empty; it is not dated by the file as a Windsurf
    // step is.
    EXPECT_TRUE(records_match(antigravity(wrong),
                              {"thread_id", "message_id", "line", "role", "timestamp", "text"},
                              {{"wrong", "wrong:6", 6, "user", "2026-01-02T03:04:05Z", "kept"},
                               {"wrong", "wrong:7", 7, "assistant", "", "answer"}}));
    // A missing log throws, so it cannot pass for a conversation without messages.
    EXPECT_THROW(antigravity(dir.path(log_of("antigravity-cli", "gone"))), wendlow::models::ReadError);
}
