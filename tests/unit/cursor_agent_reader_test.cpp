// Cursor's agent transcripts: which files are listed, what is kept of a
// block, the folder a slug names, and the real transcripts (found through
// WENDLOW_REAL_SAMPLES, skipped when unset) copied into a store of Cursor's
// layout. The expected figures were worked out by reading the files.

#include "sources/cursor_agent_reader.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "../support/real_samples.hpp"
#include "../support/records.hpp"
#include "../support/source_listing.hpp"
#include "../support/temp_dir.hpp"
#include "models/message_sink.hpp"
#include "sources/catalogue_roots.hpp"
#include "unicode/unicode.hpp"

namespace {

namespace fs = std::filesystem;
namespace sources = wendlow::sources;
using wendlow::models::ThreadMessage;
using wendlow::testing::collect;
using wendlow::testing::real_sample;
using wendlow::testing::TempDir;

// Splits at '\n' into views that point into text, so the string must outlive the result. A closing
// line break gives one more, empty line: "a\n" becomes "a" and "", and an empty string becomes one
// empty line. That is why the loop runs with <=: start equals the size after a closing line break.
std::vector<std::string_view> lines_of(const std::string& text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(std::string_view(text).substr(start, end == std::string::npos ? end : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

// Gives the listed paths relative to the temporary home, so that the tests can compare them with
// fixed strings wherever that folder lies. The environment is empty unless a test passes one.
std::vector<std::string> listed(const TempDir& home, const wendlow::paths::Environment& env = {}) {
    return wendlow::testing::listed_below(sources::cursor_agent_paths, home.path(), env,
                                          home.root().string());
}

const std::string PROJECT = ".cursor/projects/Users-a-app/agent-transcripts/";

}  // namespace

// The comparison covers the order as well as the choice. Of the two forms of c1 the .txt is listed
// although the .jsonl is written a moment later; c2 has just its .jsonl, and c3 lies in a folder
// of its own name. The subagent transcript below c3, the .md file and the files in terminals,
// agent-tools and chats stay out.
TEST(CursorAgentPaths, EachChatOnceTheTextFormWhereBothWereWritten) {
    TempDir home("cursor-agent-paths");
    home.write(PROJECT + "c1.txt", "user:\nhi\n");
    home.write(PROJECT + "c1.jsonl", "{}\n");
    home.write(PROJECT + "c2.jsonl", "{}\n");
    home.write(PROJECT + "c3/c3.jsonl", "{}\n");
    home.write(PROJECT + "c3/subagents/s1.jsonl", "{}\n");
    home.write(PROJECT + "notes.md", "x");
    home.write(".cursor/projects/Users-a-app/terminals/1.txt", "x");
    home.write(".cursor/projects/Users-a-app/agent-tools/t.txt", "x");
    home.write(".cursor/projects/home-b/agent-transcripts/c4.txt", "user:\nhi\n");
    home.write(".cursor/chats/abc/def/store.db", "x");
    EXPECT_EQ(listed(home),
              (std::vector<std::string>{PROJECT + "c1.txt", PROJECT + "c2.jsonl", PROJECT + "c3/c3.jsonl",
                                        ".cursor/projects/home-b/agent-transcripts/c4.txt"}));
}

// A .jsonl written on after its .txt stopped is the form a later build
// still writes.
TEST(CursorAgentPaths, TheJsonLinesWhenTheyWentOnAfterTheText) {
    // The times are set relative to the .txt's own, so the outcome does not depend on how fast the
    // files were written. With a lead of 50 seconds the .jsonl still loses to the .txt; with 70 it
    // wins. The switch lies between these, and the test does not pin the exact second.
    TempDir home("cursor-agent-forms");
    const std::string txt = home.write(PROJECT + "c1.txt", "user:\nhi\n");
    const std::string jsonl = home.write(PROJECT + "c1.jsonl", "{}\n");
    const auto text_time = fs::last_write_time(txt);
    fs::last_write_time(jsonl, text_time + std::chrono::seconds(50));
    EXPECT_EQ(listed(home), (std::vector<std::string>{PROJECT + "c1.txt"}));
    fs::last_write_time(jsonl, text_time + std::chrono::seconds(70));
    EXPECT_EQ(listed(home), (std::vector<std::string>{PROJECT + "c1.jsonl"}));
    // The gap counts in one direction: a .jsonl an hour older than its .txt does not replace it.
    fs::last_write_time(jsonl, text_time - std::chrono::hours(1));
    EXPECT_EQ(listed(home), (std::vector<std::string>{PROJECT + "c1.txt"}));
}

// CURSOR_CONFIG_DIR stands for the .cursor folder itself, so projects lies directly below it. It
// replaces the default rather than adding to it: c1 exists in the home and is not listed.
TEST(CursorAgentPaths, ConfigFolderFromTheEnvironment) {
    TempDir home("cursor-agent-env");
    home.write(PROJECT + "c1.txt", "user:\nhi\n");
    home.write("elsewhere/projects/p/agent-transcripts/c9.txt", "user:\nhi\n");
    EXPECT_EQ(listed(home, {{"CURSOR_CONFIG_DIR", home.path("elsewhere")}}),
              (std::vector<std::string>{"elsewhere/projects/p/agent-transcripts/c9.txt"}));
    TempDir empty("cursor-agent-none");
    EXPECT_TRUE(listed(empty).empty());
}

// The words inside user_query are taken and the wrappers around it fall away. Runs of line breaks
// become one space, so "one\n\ntwo" reads "one two". A block that holds nothing but wrapped
// context gives an empty string.
TEST(CursorAgentText, UserTextIsTheQueryWithoutTheAttachedContext) {
    struct Case {
        std::string block;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"<user_query>\nfix the build\n</user_query>", "fix the build"},
        {"<attached_files>\n<code_selection path=\"/a/b.ts\" lines=\"1-2\">\nL1:x\n</code_selection>\n"
         "</attached_files>\n<user_query>\nwhy?\n</user_query>",
         "why?"},
        {"<git_diff_from_branch_to_main>\ndiff --git a b\n</git_diff_from_branch_to_main>\n<user_query>\n"
         "one\n\ntwo\n</user_query>",
         "one two"},
        {"[Image]\n<image_files>\n1. /x.png\n</image_files>\n<user_query>\nlook\n</user_query>", "look"},
        {"<user_query>inline</user_query>", "inline"},
        // Without a query element, what stands outside the wrappers.
        {"<user_info>\nOS: linux\n</user_info>\nplain words", "plain words"},
        {"<attached_files>\nonly context\n</attached_files>", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.block);
        EXPECT_EQ(sources::cursor_user_text(lines_of(c.block)), c.text);
    }
}

// A [Thinking] summary and a tool call have no closing mark in this form, so the layout of the
// lines has to show where the answer starts again.
TEST(CursorAgentText, AssistantTextWithoutThinkingToolsOrImages) {
    struct Case {
        std::string block;
        std::string text;
    };
    const std::vector<Case> cases = {
        // The summary ends where a line follows a paragraph line directly.
        {"[Thinking] **Planning**\n\nI should read it.\n**Next**\n\nThen fix it.\nI'll read the file first.\n"
         "[Tool call] Read\n  path: /a\n\n[Tool result] Read\n",
         "I'll read the file first."},
        {"[Thinking] **Plan**\n\nFirst paragraph.\n\nSecond paragraph.\nT4\n\n### Done\n\n- item",
         "T4 ### Done - item"},
        // A summary with only tool calls after it leaves nothing.
        {"[Thinking] **Plan**\n\nThinking only.\n[Tool call] Glob\n  glob_pattern: *\n\n[Tool result] Glob\n",
         ""},
        {"<think>\nreasoning\n\nmore\n</think>\nThe answer.", "The answer."},
        {"<think>\nshort</think>after on the same line", "after on the same line"},
        {"[Tool call] ApplyPatch*** Begin Patch\n*** Update File: /a\n@@\n-x\n\n+y\n*** End Patch\n\n"
         "[Tool result] ApplyPatch\nPatched.",
         "Patched."},
        {"Before.\n[Image]\nAfter.", "Before. After."},
        {"No markers at all.\n\n**Bold line**\nkept", "No markers at all. **Bold line** kept"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.block);
        EXPECT_EQ(sources::cursor_assistant_text(lines_of(c.block)), c.text);
    }
}

// A slug has "-" for the separators as well as for hyphens in folder names, so "Users-a-my-app"
// alone could mean /Users/a/my/app or /Users/a/my-app. A path in the transcript that fits the slug
// settles it, and is returned in the transcript's spelling.
TEST(CursorAgentText, SlugFolderAsATranscriptSpellsIt) {
    struct Case {
        std::string slug;
        std::string text;
        std::string folder;
    };
    // A match must start where a path starts and end where a folder name ends. "ubuntu-old" and
    // "ubuntuX" run on past the name, and in "/srv/home/ubuntu" something stands before it, so
    // these give an empty string. In the Windows path the slug's "c-" fits "C:\", although the
    // letters differ in case.
    const std::vector<Case> cases = {
        {"Users-a-my-app", "  path: /Users/a/my-app/src/x.ts", "/Users/a/my-app"},
        {"home-ubuntu", "  target_directory: /home/ubuntu", "/home/ubuntu"},
        {"home-ubuntu-manufacturing-dashboard", "cd /home/ubuntu/manufacturing-dashboard && ls",
         "/home/ubuntu/manufacturing-dashboard"},
        {"Users-a-my-app", "<code_selection path=\"/Users/a/my-app/b.ts\">", "/Users/a/my-app"},
        {"Users-a-my-app", "see file:///Users/a/my-app/README.md", "/Users/a/my-app"},
        {"c-Users-Admin-proj", "path: C:\\Users\\Admin\\proj\\main.py", "C:\\Users\\Admin\\proj"},
        // A longer name, another folder, a path inside a path: no folder.
        {"home-ubuntu", "/home/ubuntu-old/x", ""},
        {"home-ubuntu", "/home/ubuntuX", ""},
        {"home-ubuntu", "/srv/home/ubuntu/x", ""},
        {"Users-a-app", "nothing here", ""},
        {"", "/x", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slug + " in " + c.text);
        EXPECT_EQ(sources::cursor_slug_folder_in(c.slug, c.text), c.folder);
    }
}

TEST(CursorAgentReader, BlocksOfATranscriptAsMessages) {
    TempDir home("cursor-agent-read");
    const std::string path = home.write(
        ".cursor/projects/Users-a-app/agent-transcripts/c1.txt",
        "user:\n<user_query>\nfirst question\n</user_query>\n\nassistant:\n<think>\nx\n</think>\n\n\n"
        "[Tool call] Read\n  path: /Users/a/app/main.c\n\n[Tool result] Read\n\nassistant:\nthe answer\n"
        "user: inside a line is text\n\nuser:\n<user_query>\nsecond\n</user_query>\n");
    const auto records = collect(sources::cursor_agent_messages, path);
    EXPECT_TRUE(wendlow::testing::records_match(
        records, {"source", "thread_id", "message_id", "line", "role", "text", "title", "cwd"},
        {{"cursor-agent", "c1", "c1:1", 1, "user", "first question", "first question", "/Users/a/app"},
         {"cursor-agent", "c1", "c1:17", 17, "assistant", "the answer user: inside a line is text",
          "first question", "/Users/a/app"},
         {"cursor-agent", "c1", "c1:21", 21, "user", "second", "first question", "/Users/a/app"}}));
    // Every message takes the file's modification time.
    for (const ThreadMessage& m : records) {
        EXPECT_EQ(m.timestamp, records.front().timestamp);
        // ISO text in UTC, "2027-01-04T07:14:56.027883Z" or without its fraction.
        EXPECT_TRUE(m.timestamp.size() == 20 || m.timestamp.size() == 27) << m.timestamp;
        EXPECT_EQ(m.timestamp.back(), 'Z');
        EXPECT_EQ(m.timestamp[10], 'T');
    }
}

TEST(CursorAgentReader, JsonLinesFormAndItsWrongTypes) {
    TempDir home("cursor-agent-jsonl");
    const std::string path = home.write(
        ".cursor/projects/no-such-folder-here/agent-transcripts/c2.jsonl",
        "{\"role\":\"user\",\"message\":{\"content\":[{\"type\":\"text\",\"text\":\"<user_query>\\nhello\\n"
        "</user_query>\"}]}}\n"
        "{\"role\":\"assistant\",\"message\":{\"content\":[{\"type\":\"tool_use\",\"name\":\"Read\"},"
        "{\"type\":\"text\",\"text\":\"**Heading**\\n\\nsummary\"},{\"type\":\"text\",\"text\":\"answer\"}]}}"
        "\n"
        "{\"type\":\"turn_ended\"}\n"
        "{\"role\":7,\"message\":{\"content\":\"x\"}}\n"
        "{\"role\":\"assistant\",\"message\":\"not an object\"}\n"
        "{\"role\":\"assistant\",\"message\":{\"content\":{\"type\":\"text\"}}}\n"
        "{\"role\":\"user\",\"message\":{\"content\":\"plain string\"}}\n"
        "{\"role\":\"assistant\",\"message\":{\"content\":[{\"type\":\"text\",\"text\":\"cut");
    const auto records = collect(sources::cursor_agent_messages, path);
    // The folder is named nowhere and "/no/such/folder/here" is none: no folder.
    EXPECT_TRUE(
        wendlow::testing::records_match(records, {"message_id", "role", "text", "title", "cwd"},
                                        {{"c2:1", "user", "hello", "hello", ""},
                                         {"c2:2", "assistant", "**Heading** summary answer", "hello", ""},
                                         {"c2:7", "user", "plain string", "hello", ""}}));
}

TEST(CursorAgentReader, UnreadableFileIsAReadError) {
    TempDir home("cursor-agent-error");
    // A folder with a transcript's name exists but cannot be read as a file; the second path below
    // does not exist at all. Both must throw, since an empty result would look like a chat without
    // messages.
    home.mkdir(PROJECT + "gone.txt");
    EXPECT_THROW(collect(sources::cursor_agent_messages, home.path(PROJECT + "gone.txt")),
                 wendlow::models::ReadError);
    EXPECT_THROW(collect(sources::cursor_agent_messages, home.path(PROJECT + "missing.jsonl")),
                 wendlow::models::ReadError);
}

namespace {

// One chat and the figures expected from it. The counts are of messages, not blocks: a block left
// without text gives no message.
struct RealChat {
    std::string sample;
    std::string slug;
    std::string file;  // as Cursor names it
    std::size_t users;
    std::size_t assistants;
    std::int64_t first_assistant_line;
    // When empty, the text is not compared.
    std::string first_assistant_text;
    std::int64_t last_line;
    std::string last_text_start;
    // Expected on each message of the chat. A long title is cut after 120 characters and gets
    // "...", as in the first two entries.
    std::string title;
    std::string cwd;
};

const std::vector<RealChat> REAL_CHATS = {
    // The .txt of the chat written in both forms: 15 blocks, four of them
    // (60, 66, 118, 213) only thinking and tool calls.
    {"cursor-agent/personal-config.10ce04b3-ba6a-44fd-b074-b6ef12daade4.txt",
     "Users-speedybee-Documents-dev-personal-config", "10ce04b3-ba6a-44fd-b074-b6ef12daade4.txt", 4, 7, 38,
     "I\xE2\x80\x99ll first confirm how `template` is configured and how `sync_all_configs.sh` behaves, then "
     "update either the script, the config, or both so installs don\xE2\x80\x99t break when the symlink is "
     "missing, and bring the docs in line. I\xE2\x80\x99ll also keep the change minimal and reversible since "
     "it affects your global git behavior.",
     572, "### Summary of what I did",
     "Verify this issue exists and fix it: The `template` path references "
     "`~/.config/git/commit-template.personal-config.txt`,...",
     "/Users/speedybee/Documents/dev/personal-config"},
    // Its .jsonl, read alone: one line per block with text, the thinking
    // summaries of lines 3 and 6 among them, since nothing marks them.
    {"cursor-agent/personal-config.10ce04b3-ba6a-44fd-b074-b6ef12daade4.jsonl",
     "Users-speedybee-Documents-dev-personal-config", "10ce04b3-ba6a-44fd-b074-b6ef12daade4.jsonl", 4, 9, 2,
     "", 13, "### Summary of what I did",
     "Verify this issue exists and fix it: The `template` path references "
     "`~/.config/git/commit-template.personal-config.txt`,...",
     "/Users/speedybee/Documents/dev/personal-config"},
    // 16 blocks; those at 64, 186, 297 and 343 are only <think> and tools.
    {"cursor-agent/azas.home-ubuntu-manufacturing-dashboard.d15f5d59-caf0-4e3a-83c2-9a6ad309c224.txt",
     "home-ubuntu-manufacturing-dashboard", "d15f5d59-caf0-4e3a-83c2-9a6ad309c224.txt", 3, 9, 6,
     "\xE3\x85\x8E\xE3\x85\x87\xE3\x85\x87. \xEB\xAD\x90 \xEB\x8F\x84\xEC\x99\x80\xEC\xA4\x84 \xEA\xB1\xB0 "
     "\xEC\x9E\x88\xEC\x96\xB4?",
     357, "\xEC\x97\xAC\xEA\xB8\xB0\xEC\x84\x9C", "\xE3\x85\x8E\xE3\x85\x87\xE3\x85\x8E\xE3\x85\x87",
     "/home/ubuntu/manufacturing-dashboard"},
    // 12 blocks; those at 19, 70, 90 and 175 are only <think> and tools.
    {"cursor-agent/azas.home-ubuntu.41c1c37e-7952-4fc4-aa62-375561c2f1bf.txt", "home-ubuntu",
     "41c1c37e-7952-4fc4-aa62-375561c2f1bf.txt", 4, 4, 6,
     "\xE3\x85\x8E\xE3\x85\x87! \xEB\xAD\x90 \xEB\x8F\x84\xEC\x99\x80\xEC\xA4\x84 \xEA\xB1\xB0 "
     "\xEC\x9E\x88\xEC\x96\xB4?",
     187, "`/home/ubuntu`", "\xE3\x85\x8E\xE3\x85\x87", "/home/ubuntu"},
};

}  // namespace

TEST(CursorAgentRealSamples, MessagesTitlesAndFolders) {
    REQUIRE_REAL_SAMPLES();
    for (const RealChat& chat : REAL_CHATS) {
        SCOPED_TRACE(chat.sample);
        TempDir home("cursor-agent-real");
        // The copy gets its slug folder and its own file name back, because the reader takes the
        // thread id from the file's stem and matches the folder against the slug. The sample's
        // longer name would give another thread id.
        const std::string path =
            home.place(".cursor/projects/" + chat.slug + "/agent-transcripts/" + chat.file);
        fs::copy_file(real_sample(chat.sample), path);
        const auto records = collect(sources::cursor_agent_messages, path);
        std::map<std::string, std::size_t> roles;
        for (const ThreadMessage& m : records) {
            ++roles[m.role];
            EXPECT_EQ(m.source, "cursor-agent");
            EXPECT_EQ(m.thread_id, fs::path(chat.file).stem().string());
            EXPECT_EQ(m.title, chat.title);
            EXPECT_EQ(m.cwd, chat.cwd);
            EXPECT_EQ(m.timestamp, records.front().timestamp);
            EXPECT_TRUE(wendlow::unicode::is_valid_utf8(m.text));
            EXPECT_FALSE(m.text.empty());
            // No thinking, tool call or tool result of the text form is left.
            for (const char* mark : {"[Thinking]", "[Tool call]", "[Tool result]", "<think>", "<user_query>",
                                     "<git_diff_from_branch_to_main>", "<attached_files>"})
                EXPECT_EQ(m.text.find(mark), std::string::npos) << mark << " at line " << m.line;
        }
        // Stops the test on a wrong count, because the lines below read records[1] and back(),
        // which a shorter list might not have.
        ASSERT_EQ(records.size(), chat.users + chat.assistants);
        EXPECT_EQ(roles["user"], chat.users);
        EXPECT_EQ(roles["assistant"], chat.assistants);
        EXPECT_EQ(records.front().line, 1);
        EXPECT_EQ(records.front().role, "user");
        EXPECT_EQ(records[1].line, chat.first_assistant_line);
        EXPECT_EQ(records[1].role, "assistant");
        if (!chat.first_assistant_text.empty()) {
            EXPECT_EQ(records[1].text, chat.first_assistant_text);
        }
        EXPECT_EQ(records.back().line, chat.last_line);
        EXPECT_EQ(records.back().role, "assistant");
        EXPECT_EQ(records.back().text.rfind(chat.last_text_start, 0), 0u) << records.back().text;
    }
}

// The thinking of the text form stays out, while the .jsonl written beside it
// holds the same summaries inside its answers.
TEST(CursorAgentRealSamples, TextFormLeavesTheThinkingOut) {
    REQUIRE_REAL_SAMPLES();
    TempDir home("cursor-agent-thinking");
    const std::string folder =
        ".cursor/projects/Users-speedybee-Documents-dev-personal-config/agent-transcripts/";
    const std::string txt = home.place(folder + "10ce04b3-ba6a-44fd-b074-b6ef12daade4.txt");
    const std::string jsonl = home.place(folder + "10ce04b3-ba6a-44fd-b074-b6ef12daade4.jsonl");
    fs::copy_file(real_sample("cursor-agent/personal-config.10ce04b3-ba6a-44fd-b074-b6ef12daade4.txt"), txt);
    fs::copy_file(real_sample("cursor-agent/personal-config.10ce04b3-ba6a-44fd-b074-b6ef12daade4.jsonl"),
                  jsonl);
    // Counts the messages that contain the words, not the occurrences, so two in one message count
    // once.
    const auto count = [](const std::vector<ThreadMessage>& records, const std::string& words) {
        std::size_t n = 0;
        for (const ThreadMessage& m : records) n += m.text.find(words) != std::string::npos ? 1 : 0;
        return n;
    };
    const auto from_text = collect(sources::cursor_agent_messages, txt);
    const auto from_lines = collect(sources::cursor_agent_messages, jsonl);
    for (const char* heading :
         {"**Planning route for fix**", "**Analyzing gitconfig issue**", "**Verifying agent skills**",
          "**Advising on repo management**", "**Reviewing SKILL.md files**"}) {
        SCOPED_TRACE(heading);
        EXPECT_EQ(count(from_text, heading), 0u);
        EXPECT_EQ(count(from_lines, heading), 1u);
    }
    // The answers are in both.
    EXPECT_EQ(count(from_text, "I\xE2\x80\x99ll first confirm how `template` is configured"), 1u);
    EXPECT_EQ(count(from_lines, "I\xE2\x80\x99ll first confirm how `template` is configured"), 1u);
    // Listed, the chat is its .txt.
    const sources::Roots roots = sources::resolve_roots(home.path(), {}, wendlow::paths::PathStyle::Posix);
    EXPECT_EQ(sources::cursor_agent_paths(roots, wendlow::paths::PathStyle::Posix),
              (std::vector<std::string>{txt}));
}

// A copy cut short keeps every block before the cut; one with bytes that are
// no UTF-8 gives repaired text.
TEST(CursorAgentRealSamples, HostileCopies) {
    REQUIRE_REAL_SAMPLES();
    const std::string sample =
        real_sample("cursor-agent/azas.home-ubuntu.41c1c37e-7952-4fc4-aa62-375561c2f1bf.txt");
    const std::string whole = TempDir::read_all(sample);
    TempDir home("cursor-agent-hostile");
    const std::string folder = ".cursor/projects/home-ubuntu/agent-transcripts/";
    // Cut inside the answer of line 101: the blocks before it stay whole.
    const std::size_t cut =
        whole.find("## \xED\x94\x84\xEB\xA1\x9C\xEC\xA0\x9D\xED\x8A\xB8 \xEA\xB0\x9C\xEC\x9A\x94");
    ASSERT_NE(cut, std::string::npos);
    // Keeps the first "#" of the heading and drops the rest, so the file ends inside a block. Of
    // the 8 messages of the whole file 6 remain, and the last is the cut block itself, which still
    // begins with its opening words.
    const std::string truncated = home.write(folder + "cut.txt", whole.substr(0, cut + 1));
    const auto records = collect(sources::cursor_agent_messages, truncated);
    ASSERT_EQ(records.size(), 6u);
    EXPECT_EQ(records.back().line, 101);
    EXPECT_EQ(records.back().text.rfind("**manufacturing-dashboard**", 0), 0u);
    std::string broken = whole;
    // Three bytes replace a three-byte character, so lines and offsets stay as they were. None of
    // the three is valid UTF-8 here, so each becomes one U+FFFD (EF BF BD), while the next
    // character, E3 85 87, must come through unchanged. No message is lost: 8 are expected, as in
    // REAL_CHATS.
    broken.replace(whole.find("\xE3\x85\x8E"), 3, "\xFF\xFE\x80");
    const auto repaired = collect(sources::cursor_agent_messages, home.write(folder + "bytes.txt", broken));
    ASSERT_EQ(repaired.size(), 8u);
    for (const ThreadMessage& m : repaired) EXPECT_TRUE(wendlow::unicode::is_valid_utf8(m.text));
    EXPECT_EQ(repaired.front().text, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xE3\x85\x87");
}
