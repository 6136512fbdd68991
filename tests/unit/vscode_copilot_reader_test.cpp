// Copilot Chat's sessions in VS Code: the files listed, the change log
// replayed, a response's text, and the real sessions (found through
// WENDLOW_REAL_SAMPLES, skipped when unset) copied into a user folder of VS
// Code's layout. The expected figures were worked out by reading the files.

#include "sources/vscode_copilot_reader.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "../support/real_samples.hpp"
#include "../support/records.hpp"
#include "../support/source_listing.hpp"
#include "../support/temp_dir.hpp"
#include "json/json.hpp"
#include "sources/catalogue_roots.hpp"
#include "unicode/unicode.hpp"

namespace {

namespace fs = std::filesystem;
namespace sources = wendlow::sources;
using wendlow::json::Json;
using wendlow::json::parse_json;
using wendlow::json::to_json_line;
using wendlow::models::ThreadMessage;
using wendlow::testing::any;
using wendlow::testing::collect;
using wendlow::testing::real_sample;
using wendlow::testing::records_match;
using wendlow::testing::TempDir;

// Ends in a slash so that a test can append a relative path directly. Both places that hold chats
// lie below it: workspaceStorage, with one folder per workspace, and
// globalStorage/emptyWindowChatSessions, for windows without a folder.
const std::string USER = ".config/Code/User/";
// The tests write workspace.json directly in this folder, beside chatSessions and
// GitHub.copilot-chat. Chats from either place take their cwd from it, so a test that expects a
// cwd writes it before reading.
const std::string WORKSPACE = USER + "workspaceStorage/3f2a/";

// The environment is an argument and empty by default, so the expected lists depend on what a test
// passes in. The results are compared relative to the temporary home, whose own path differs from
// run to run.
std::vector<std::string> listed(const TempDir& home, const wendlow::paths::Environment& env = {}) {
    return wendlow::testing::listed_below(sources::vscode_copilot_paths, home.path(), env,
                                          home.root().string());
}

// Returns the path of the copy, which is what the reader is given. The target matters as much as
// the content: the folder decides whether a workspace.json is found, and so which cwd is expected.
std::string place(const TempDir& home, const std::string& sample, const std::string& relative) {
    return wendlow::testing::copy_real_sample(sample, home.place(relative));
}

}  // namespace

// The expected list is in byte order of the whole path, not in the order of writing: '.' sorts
// before 'L', and 'G' of GitHub.copilot-chat before 'c' of chatSessions. A file added to this test
// has to go at its sorted place.
TEST(VscodeCopilotPaths, ChatFilesOfEveryWorkspaceEachChatOnce) {
    TempDir home("vscode-paths");
    home.write(WORKSPACE + "workspace.json", R"({"folder": "file:///home/u/proj"})");
    // The workspace's database lies beside the chats and must not be listed.
    home.write(WORKSPACE + "state.vscdb", "x");
    home.write(WORKSPACE + "chatSessions/a.json", "{}");
    // The same chat in both forms: a.json stands alone and is listed, while b.json gives way to
    // b.jsonl. Without that choice chat b would be indexed twice.
    home.write(WORKSPACE + "chatSessions/b.json", "{}");
    home.write(WORKSPACE + "chatSessions/b.jsonl", "{}");
    // Being in chatSessions is not enough; a file with another extension stays out.
    home.write(WORKSPACE + "chatSessions/notes.txt", "x");
    // A transcript of a chat that chatSessions holds too stays out.
    home.write(WORKSPACE + "GitHub.copilot-chat/transcripts/a.jsonl", "{}");
    // No file in chatSessions is named c, so this transcript is the one record of its chat and has
    // to be listed.
    home.write(WORKSPACE + "GitHub.copilot-chat/transcripts/c.jsonl", "{}");
    // A .jsonl beside the transcripts folder, which shows that the extension alone does not make a
    // chat.
    home.write(WORKSPACE + "GitHub.copilot-chat/debug-logs/d.jsonl", "{}");
    // This workspace has no workspace.json. Its chat is listed all the same, since the missing
    // file costs a chat its folder and not its turns.
    home.write(USER + "workspaceStorage/no-workspace/chatSessions/e.json", "{}");
    // Chats of windows with no folder open are kept outside workspaceStorage and need a search of
    // their own.
    home.write(USER + "globalStorage/emptyWindowChatSessions/f.jsonl", "{}");
    // A remote server's user folder sits at data/User, without the product folder that the desktop
    // layouts have.
    home.write(".vscode-server/data/User/workspaceStorage/9/chatSessions/g.json", "{}");
    // The macOS place, with a space in the folder names and the Insiders build beside the stable
    // one.
    home.write("Library/Application Support/Code - Insiders/User/workspaceStorage/1/chatSessions/h.json",
               "{}");
    // Cursor uses the same layout below its own product folder. Its chats must not be listed as
    // Copilot's, so product folders cannot be matched by layout alone.
    home.write(".config/Cursor/User/workspaceStorage/2/chatSessions/i.json", "{}");
    EXPECT_EQ(listed(home),
              (std::vector<std::string>{
                  ".config/Code/User/globalStorage/emptyWindowChatSessions/f.jsonl",
                  WORKSPACE + "GitHub.copilot-chat/transcripts/c.jsonl",
                  WORKSPACE + "chatSessions/a.json",
                  WORKSPACE + "chatSessions/b.jsonl",
                  ".config/Code/User/workspaceStorage/no-workspace/chatSessions/e.json",
                  ".vscode-server/data/User/workspaceStorage/9/chatSessions/g.json",
                  "Library/Application Support/Code - Insiders/User/workspaceStorage/1/chatSessions/"
                  "h.json",
              }));
}

// The variables point at different depths. VSCODE_PORTABLE leads to user-data/User with no product
// folder, whereas VSCODE_APPDATA, XDG_CONFIG_HOME and APPDATA each name a parent in which a
// product folder such as Code or VSCodium comes before User.
TEST(VscodeCopilotPaths, UserFoldersFromTheEnvironment) {
    TempDir home("vscode-env");
    home.write("portable/user-data/User/workspaceStorage/1/chatSessions/p.json", "{}");
    home.write("appdata/VSCodium/User/workspaceStorage/1/chatSessions/q.json", "{}");
    home.write("xdg/Code/User/globalStorage/emptyWindowChatSessions/r.json", "{}");
    // All three variables are set at once and each adds its files, so none of them replaces the
    // others.
    EXPECT_EQ(listed(home, {{"VSCODE_PORTABLE", home.path("portable")},
                            {"VSCODE_APPDATA", home.path("appdata")},
                            {"XDG_CONFIG_HOME", home.path("xdg")}}),
              (std::vector<std::string>{"appdata/VSCodium/User/workspaceStorage/1/chatSessions/q.json",
                                        "portable/user-data/User/workspaceStorage/1/chatSessions/p.json",
                                        "xdg/Code/User/globalStorage/emptyWindowChatSessions/r.json"}));
    // Windows: %APPDATA%\Code\User, and the same below the home's AppData.
    TempDir windows("vscode-appdata");
    // Reached through APPDATA, which here names a folder the search would not look in by itself.
    windows.write("roaming/Code/User/workspaceStorage/1/chatSessions/w.json", "{}");
    // Reached without a variable, from the home folder alone, and listed together with the file
    // that APPDATA leads to.
    windows.write("AppData/Roaming/Code - Insiders/User/globalStorage/emptyWindowChatSessions/x.jsonl", "{}");
    EXPECT_EQ(listed(windows, {{"APPDATA", windows.path("roaming")}}),
              (std::vector<std::string>{
                  "AppData/Roaming/Code - Insiders/User/globalStorage/emptyWindowChatSessions/x.jsonl",
                  "roaming/Code/User/workspaceStorage/1/chatSessions/w.json"}));
    // A home with none of the known folders gives an empty list rather than an error.
    TempDir empty("vscode-none");
    EXPECT_TRUE(listed(empty).empty());
}

// Kind 0 gives the whole session, kind 1 sets the value at path k, and kind 2 appends to the list
// at k, first cutting it to i items if i is given. Lines that cannot be applied leave the session
// as it was.
TEST(VscodeChatLog, ChangesReplayedInOrder) {
    TempDir dir("vscode-log");
    // Holds more than the reader uses: variableData, the message's parts and the tool's toolId are
    // missing from the expected result, because the replay keeps just the fields that messages are
    // made from.
    const std::string request_a =
        R"({"requestId":"r1","timestamp":1000,"message":{"text":"one","parts":[]},"variableData":{"v":[1]},)"
        R"("response":[{"value":"a"},{"kind":"toolInvocationSerialized","toolId":"t"}]})";
    // Starts with an empty response, which the later lines fill at requests, 1, response. That
    // path exists only after this request has been appended, so the order of the lines matters.
    const std::string request_b =
        R"({"requestId":"r2","timestamp":2000,"message":{"text":"two"},"response":[]})";
    // The second request's response grows to [b1, b2]; then i = 1 keeps b1 and appends B, giving
    // [b1, B]. An empty path does not replace the session, index 7 does not lengthen a list of
    // two, and kind 9, kind "1" and the cut last line change nothing, so customTitle stays
    // "Named".
    const std::string path = dir.write(
        "s.jsonl",
        R"({"kind":0,"v":{"version":3,"sessionId":"S","creationDate":1,"requests":[)" + request_a +
            R"(],"inputState":{"inputText":""}}})" + "\n" +
            R"({"kind":1,"k":["inputState","inputText"],"v":"typing"})" + "\n" +
            R"({"kind":2,"k":["requests"],"v":[)" + request_b + "]}\n" +
            R"({"kind":2,"k":["requests",1,"response"],"v":[{"value":"b1"},{"value":"b2"}]})" + "\n" +
            R"({"kind":2,"k":["requests",1,"response"],"v":[{"value":"B"}],"i":1})" + "\n" +
            R"({"kind":1,"k":["requests",0,"response",0,"value"],"v":"A"})" + "\n" +
            R"({"kind":1,"k":["customTitle"],"v":"Named"})" + "\n" +
            R"({"kind":1,"k":[],"v":{"sessionId":"replaced"}})" + "\n" +
            R"({"kind":1,"k":["requests",7,"message"],"v":{"text":"nowhere"}})" + "\n" +
            R"({"kind":3,"k":["creationDate"]})" + "\n" + R"({"kind":9,"k":["customTitle"],"v":"x"})" + "\n" +
            R"({"kind":"1","k":["customTitle"],"v":"x"})" + "\n" + R"({"kind":1,"k":["customTitle"],"v":)");
    const Json session = sources::replay_chat_log(path);
    // Both sides go through to_json_line, so the spaces in the expected text do not count. The
    // session's version, creationDate and inputState are dropped too, although the log sets them.
    EXPECT_EQ(
        to_json_line(session),
        to_json_line(parse_json(
            R"({"sessionId": "S", "requests": [)"
            R"({"requestId": "r1", "timestamp": 1000, "message": {"text": "one"}, "response": [{"value": "A"}, {"kind": "toolInvocationSerialized"}]}, )"
            R"({"requestId": "r2", "timestamp": 2000, "message": {"text": "two"}, "response": [{"value": "b1"}, {"value": "B"}]}], )"
            R"("customTitle": "Named"})")));
}

TEST(VscodeChatLog, ResponseTextOfItsParts) {
    struct Case {
        std::string parts;
        std::string text;
    };
    const std::vector<Case> cases = {
        {R"([{"value":"See "},{"kind":"inlineReference","inlineReference":{"fsPath":"/p/src/main.ts","path":"/p/src/main.ts"}},{"value":" now."}])",
         "See main.ts now."},
        {R"([{"value":"x "},{"kind":"inlineReference","name":"Widget","inlineReference":{"uri":{"path":"/p/w.ts"}}}])",
         "x Widget"},
        {R"([{"value":"y "},{"kind":"inlineReference","inlineReference":{"uri":{"fsPath":"c:\\p\\w.ts"},"range":{}}}])",
         "y w.ts"},
        // Only a fence: its code went to an edit part.
        {R"([{"value":"Edit:"},{"value":"\n```\n"},{"kind":"textEditGroup","edits":[]},{"value":"\n```\n"},{"value":" done"}])",
         "Edit: done"},
        {R"([{"kind":"thinking","value":"hidden"},{"kind":"markdownContent","content":{"value":"shown"}}])",
         "shown"},
        {R"([{"kind":"prepareToolInvocation","toolName":"x"},7,"text",{"value":5}])", ""},
        {R"({"value":"not a list"})", ""},
    };
    for (const Case& c : cases) {
        // Prints the case's JSON with a failure, since the cases have no names.
        SCOPED_TRACE(c.parts);
        // Kept in a variable because chat_response_text takes a pointer, and the parsed value must
        // live through the call.
        const Json parts = parse_json(c.parts);
        EXPECT_EQ(sources::chat_response_text(&parts), c.text);
    }
}

// Two kinds of damage are kept apart. A value of the wrong type costs its own message or field,
// while a document that cannot be parsed throws, so that it is not mistaken for an empty chat.
TEST(VscodeCopilotReader, WrongTypesGiveNoMessageAndBrokenDocumentsAnError) {
    TempDir home("vscode-hostile");
    // The folder is a URI, so %20 has to come back as a space in the expected cwd, /home/u/my
    // proj.
    home.write(WORKSPACE + "workspace.json", R"({"folder": "file:///home/u/my%20proj"})");
    // Three requests, of which the number 7 gives nothing, the second a prompt given as a plain
    // string, and the third an answer alone. The title is a list and so unusable, and the first
    // prompt found takes its place.
    const std::string odd = home.write(
        WORKSPACE + "chatSessions/odd.json",
        R"({"sessionId":5,"customTitle":["x"],"requests":[7,{"message":"typed as a string","timestamp":"later",)"
        R"("response":"none","result":{"timings":{"totalElapsed":-3}}},{"message":{"text":3},"response":[{"value":"ok"}],)"
        R"("timestamp":1700000000000,"result":{"timings":{"totalElapsed":"x"}}}]})");
    // A request keeps its two line numbers even when it gives nothing: index i has its prompt at
    // 2i + 1 and its answer at 2i + 2, hence 3 for index 1 and 6 for index 2. Without ids the
    // file's stem and the line form the message_id. The elapsed time "x" adds nothing, so
    // 1700000000000 ms stays 22:13:20.
    EXPECT_TRUE(records_match(
        collect(sources::vscode_copilot_messages, odd),
        {"thread_id", "message_id", "line", "role", "text", "timestamp", "title", "cwd"},
        {{"5", "odd:3", 3, "user", "typed as a string", "later", "typed as a string", "/home/u/my proj"},
         {"5", "odd:6", 6, "assistant", "ok", "2023-11-14T22:13:20Z", "typed as a string",
          "/home/u/my proj"}}));
    // Cut inside a string, empty, and an unclosed list. The empty file counts as broken as well,
    // unlike the root [] below, which parses and simply holds no session.
    for (const char* broken : {R"({"sessionId":"S","requests":[{"message":{"text":"cut)", "", "[1,2"}) {
        SCOPED_TRACE(broken);
        const std::string path = home.write(WORKSPACE + "chatSessions/broken.json", broken);
        EXPECT_THROW(collect(sources::vscode_copilot_messages, path), wendlow::models::ReadError);
    }
    // A root that is no object holds no session.
    EXPECT_TRUE(collect(sources::vscode_copilot_messages, home.write(WORKSPACE + "chatSessions/n.json", "[]"))
                    .empty());
    // A file that has gone since it was listed raises the same error type as a broken one, so a
    // caller has one type to handle.
    EXPECT_THROW(
        collect(sources::vscode_copilot_messages, home.path(WORKSPACE + "chatSessions/missing.jsonl")),
        wendlow::models::ReadError);
}

TEST(VscodeCopilotRealSamples, WholeFileSession) {
    REQUIRE_REAL_SAMPLES();
    TempDir home("vscode-real-json");
    home.write(WORKSPACE + "workspace.json", R"({"folder": "file:///Users/svarlamov/projects/testing-git"})");
    // The copy is named after the session's id, as VS Code names it, and the records are expected
    // to carry that id as thread_id.
    const std::string path = place(home, "vscode-copilot-chat/git-ai.copilot_session_simple.json",
                                   WORKSPACE + "chatSessions/331fed7f-cfd6-409c-8502-06a56322b636.json");
    const auto records = collect(sources::vscode_copilot_messages, path);
    // Three requests, each a prompt and a response; the tool invocations,
    // edit groups, undo stops and code block links between them are no text.
    EXPECT_TRUE(records_match(
        records, {"source", "thread_id", "message_id", "line", "role", "timestamp", "title", "cwd"},
        {{"vscode-copilot", "331fed7f-cfd6-409c-8502-06a56322b636",
          "request_5db7fb17-1726-48b4-b737-c0cb4c97caa8", 1, "user", "2025-10-07T13:51:13.835000Z",
          "Assistance with TypeScript project tasks", "/Users/svarlamov/projects/testing-git"},
         {"vscode-copilot", any, "response_f31b8287-fb6d-4c9b-87c9-9a40412097b8", 2, "assistant",
          "2025-10-07T13:51:26.196000Z", any, any},
         {"vscode-copilot", any, "request_e838f1ef-f292-49ab-92fc-3317408b67f1", 3, "user",
          "2025-10-07T13:51:41.282000Z", any, any},
         {"vscode-copilot", any, "response_409401ac-4621-4115-b392-593e2145b3c5", 4, "assistant",
          "2025-10-07T13:51:50.791000Z", any, any},
         {"vscode-copilot", any, "request_6a383028-ec48-40b3-b20c-bb91b6612fa1", 5, "user",
          "2025-10-07T15:15:50.757000Z", any, any},
         {"vscode-copilot", any, "response_69f6b834-8692-498d-a500-b2cda8dd802e", 6, "assistant",
          "2025-10-07T15:15:59.544000Z", any, any}}));
    // Stops the test here if the count is wrong, because the lines below index up to records[5].
    ASSERT_EQ(records.size(), 6u);
    EXPECT_EQ(records[0].text, "What can you help me with?");
    // The whole answer is compared, to show that the text before and after the edit joins into one
    // message without remains of the parts between.
    EXPECT_EQ(records[3].text,
              "I'll change \"Bonjour World\" to \"hello world\" in your selected text. Done! I've changed "
              "\"Bonjour "
              "World\" to \"hello world\" in line 10 of your index.ts file.");
    EXPECT_EQ(records[4].text, "Search for any other mentions of Bonjour");
    // With a start position of 0, rfind can match only at the beginning, so the result is 0
    // exactly when the text starts with this string. The start and the end are compared, not the
    // middle.
    EXPECT_EQ(
        records[5].text.rfind("I'll search for any other mentions of \"Bonjour\" in your workspace. I found "
                              "one more mention of \"Bonjour\" in your code! It's on line 1 of index.ts:",
                              0),
        0u);
    const std::string tail =
        "Would you like me to change this one to \"hello\" as well to make it consistent?";
    EXPECT_EQ(records[5].text.substr(records[5].text.size() - tail.size()), tail);
    // The text is put together from several parts, so its encoding is checked on the finished
    // message.
    for (const ThreadMessage& m : records) EXPECT_TRUE(wendlow::unicode::is_valid_utf8(m.text));
}

TEST(VscodeCopilotRealSamples, ChangeLogSession) {
    REQUIRE_REAL_SAMPLES();
    TempDir home("vscode-real-jsonl");
    // No folder open: the chat has none.
    const std::string path = place(home, "vscode-copilot-chat/git-ai.copilot_session_multiline.jsonl",
                                   USER + "globalStorage/emptyWindowChatSessions/7de89a80.jsonl");
    const auto records = collect(sources::vscode_copilot_messages, path);
    // The first request is in the whole session of line 1, the second is
    // appended by line 4; the other four lines change the input box.
    EXPECT_TRUE(records_match(
        records, {"thread_id", "line", "role", "timestamp", "text", "title", "cwd"},
        {{"7de89a80-6d93-43e7-be0a-0a9afe980198", 1, "user", "2026-02-08T19:50:57.491000Z",
          "Add a joke about 7sadfh32u23gdaWF to jokes.csv", "Adding a joke to jokes.csv file", ""},
         {"7de89a80-6d93-43e7-be0a-0a9afe980198", 2, "assistant", "2026-02-08T19:51:02.589000Z",
          "I added a joke about \"7sadfh32u23gdaWF\" to the jokes.csv file. Let me know if you need further "
          "assistance!",
          "Adding a joke to jokes.csv file", ""},
         {"7de89a80-6d93-43e7-be0a-0a9afe980198", 3, "user", "2026-02-08T20:43:37.096000Z",
          "follow up message", "Adding a joke to jokes.csv file", ""},
         {"7de89a80-6d93-43e7-be0a-0a9afe980198", 4, "assistant", "2026-02-08T20:43:38.673000Z",
          "The joke about \"7sadfh32u23gdaWF\" has been successfully added to the jokes.csv file. Let me "
          "know if "
          "there's anything else you'd like to modify or add!",
          "Adding a joke to jokes.csv file", ""}}));
}

TEST(VscodeCopilotRealSamples, TranscriptWithItsWorkspaceFolder) {
    REQUIRE_REAL_SAMPLES();
    TempDir home("vscode-real-transcript");
    home.write(WORKSPACE + "workspace.json", R"({"folder": "file:///Users/test/project"})");
    // A transcript lies one folder deeper below the workspace than a chat session does, and still
    // has to find the same workspace.json.
    const std::string path =
        place(home, "vscode-copilot-chat/git-ai.copilot_vscode_event_stream.jsonl",
              WORKSPACE + "GitHub.copilot-chat/transcripts/5fcddc54-3ba1-4fc4-88ac-86bd2ce74c19.jsonl");
    // 13 events: the prompt and two assistant messages; the session start,
    // turn marks and tool executions are not text.
    EXPECT_TRUE(records_match(
        collect(sources::vscode_copilot_messages, path),
        {"source", "thread_id", "line", "role", "timestamp", "text", "title", "cwd"},
        {{"vscode-copilot", "5fcddc54-3ba1-4fc4-88ac-86bd2ce74c19", 2, "user", "2026-05-11T23:13:12.819Z",
          "Add a comment to the file", "Add a comment to the file", "/Users/test/project"},
         {"vscode-copilot", "5fcddc54-3ba1-4fc4-88ac-86bd2ce74c19", 4, "assistant",
          "2026-05-11T23:13:15.477Z", "I'll read the file first.", "Add a comment to the file",
          "/Users/test/project"},
         {"vscode-copilot", "5fcddc54-3ba1-4fc4-88ac-86bd2ce74c19", 9, "assistant",
          "2026-05-11T23:28:06.964Z", "Now I'll apply the patch.", "Add a comment to the file",
          "/Users/test/project"}}));
}

// Cut copies: a whole-file session cut anywhere is an error of its file; a
// change log cut inside a line keeps what its earlier lines made.
TEST(VscodeCopilotRealSamples, HostileCopies) {
    REQUIRE_REAL_SAMPLES();
    TempDir home("vscode-real-hostile");
    // Whole-file JSON has no usable part once it is cut: half of it never closes the root object,
    // so nothing is delivered and the reader throws.
    const std::string whole =
        TempDir::read_all(real_sample("vscode-copilot-chat/git-ai.copilot_session_simple.json"));
    const std::string cut =
        home.write(WORKSPACE + "chatSessions/cut.json", whole.substr(0, whole.size() / 2));
    EXPECT_THROW(collect(sources::vscode_copilot_messages, cut), wendlow::models::ReadError);
    const std::string log =
        TempDir::read_all(real_sample("vscode-copilot-chat/git-ai.copilot_session_multiline.jsonl"));
    // Finds the first append, which brings the second request. What lies before it is complete
    // lines.
    const std::size_t fourth = log.find("{\"kind\":2");
    // If nothing were found, npos + 100 would wrap round to 99 and the cut would fall in the first
    // line, testing something else.
    ASSERT_NE(fourth, std::string::npos);
    // The 100 bytes leave the append unfinished, so the replay has to pass over a line that does
    // not parse.
    const std::string cut_log = home.write(WORKSPACE + "chatSessions/cut.jsonl", log.substr(0, fourth + 100));
    const auto records = collect(sources::vscode_copilot_messages, cut_log);
    // The prompt and answer of the first request, which the log's first line holds in full.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records.back().role, "assistant");
    // Wrong types where the session's parts belong.
    std::string odd = log;
    // The 11 characters are "requests": with its quotes and colon. The old list becomes the value
    // of x, so the line stays valid JSON and the type is all that is wrong.
    odd.replace(odd.find("\"requests\":"), 11, "\"requests\":7,\"x\":");
    // No list of requests: the chat cannot be read, and says so, rather than
    // reading as one without turns.
    EXPECT_THROW(
        collect(sources::vscode_copilot_messages, home.write(WORKSPACE + "chatSessions/odd.jsonl", odd)),
        wendlow::models::ReadError);
}
