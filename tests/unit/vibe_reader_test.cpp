// Mistral Vibe's session logs: the real 1.x sessions (found through
// WENDLOW_REAL_SAMPLES, skipped when unset), the 2.x folder form built from
// its documented fields, the files listed, and hostile copies.

#include "sources/vibe_reader.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "../support/real_samples.hpp"
#include "../support/records.hpp"
#include "../support/source_listing.hpp"
#include "../support/temp_dir.hpp"
#include "models/message_sink.hpp"
#include "sources/catalogue_roots.hpp"

namespace {

namespace fs = std::filesystem;
namespace sources = wendlow::sources;
using wendlow::models::ThreadMessage;
using wendlow::testing::any;
using wendlow::testing::collect;
using wendlow::testing::real_sample;
using wendlow::testing::records_match;
using wendlow::testing::TempDir;

// Binary mode keeps the bytes as they are on disk, line ends included. A file that cannot be
// opened reads as an empty string.
std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Puts the real sessions into a temporary folder laid out like Vibe's own. GoogleTest builds a new
// fixture for each test, so files that one test writes there are not seen by another.
class VibeRealSamples : public ::testing::Test {
protected:
    // The check for the samples has to come first, since the loop copies from them.
    void SetUp() override {
        REQUIRE_REAL_SAMPLES();
        // The order matters: files[0] is the session with the tool call, files[1] the longer
        // conversation.
        for (const char* name :
             {"session_20251223_080253_17ae87e6.json", "session_20251228_105631_f1bbcd50.json"}) {
            // copy_file creates no folders and throws when the target's folder does not exist, so
            // the target path comes from place.
            const std::string target = dir.place(std::string(".vibe/logs/session/") + name);
            fs::copy_file(real_sample(std::string("vibe/primo.") + name), target);
            files.push_back(target);
        }
    }

    TempDir dir;
    std::vector<std::string> files;
};

TEST_F(VibeRealSamples, ASessionWithAToolCall) {
    // Four messages: the system prompt, a pasted stack trace, an answer that
    // also calls bash, and the tool's output. Two are kept.
    const auto records = collect(sources::vibe_messages, files[0]);
    // The session id in the records is the full one; the file's name carries only its first eight
    // digits.
    const std::string id = "17ae87e6-76d4-410a-9e11-d5d19117db9f";
    const std::string title =
        "at Object.context "
        "(C:\\Users\\gabriele\\Documents\\GitHub\\PRIMO_POS\\node_modules\\.pnpm\\esbuild@0.21.5"
        "\\node_modules\\esbuild\\l...";
    // Lines count the messages in the file from 1, skipped ones included: the system prompt is 1,
    // so the kept two are 2 and 3. The message id is the file's name without its extension, a
    // colon and that line. Both records share the title, which is the start of the first prompt,
    // cut and ended with dots.
    EXPECT_TRUE(records_match(
        records, {"source", "thread_id", "message_id", "line", "timestamp", "role", "cwd", "title"},
        {{"vibe", id, "session_20251223_080253_17ae87e6:2", 2, "2025-12-23T08:02:53.851174", "user",
          "C:\\Windows\\system32", title},
         {"vibe", id, "session_20251223_080253_17ae87e6:3", 3, "2025-12-23T08:16:19.155929", "assistant",
          "C:\\Windows\\system32", title}}));
    // Stops the test here if the count is wrong, because the lines below index into the records.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_TRUE(records[0].text.starts_with("at Object.context (C:\\Users\\gabriele")) << records[0].text;
    EXPECT_TRUE(
        records[1].text.starts_with("It looks like you're encountering an error with Vite and esbuild"))
        << records[1].text;
}

TEST_F(VibeRealSamples, AConversationTakesTheEndTimeOnItsLastAnswer) {
    // Seven messages: the system prompt and three exchanges; six kept.
    const auto records = collect(sources::vibe_messages, files[1]);
    const std::string cwd = "C:\\Users\\gabriele\\Documents\\primo_v2_clean";
    EXPECT_TRUE(
        records_match(records, {"thread_id", "line", "timestamp", "role", "cwd", "title", "text"},
                      {{"f1bbcd50-e821-4db2-a5b5-0203aae426a7", 2, "2025-12-28T10:56:31.579901", "user", cwd,
                        "/vibe --agent debug", "/vibe --agent debug"},
                       {any, 3, "2025-12-28T10:56:31.579901", "assistant", cwd, any,
                        "El agente de depuración está listo para ayudarte. ¿Qué problema necesitas depurar "
                        "en el proyecto PRIMO "
                        "V2?"},
                       {any, 4, "2025-12-28T10:56:31.579901", "user", cwd, any, "vive --agent coding"},
                       {any, 5, "2025-12-28T10:56:31.579901", "assistant", cwd, any, any},
                       {any, 6, "2025-12-28T10:56:31.579901", "user", cwd, any,
                        "\"Cual es la arquitectura de PRIMO V2 y que capas tiene?\""},
                       {any, 7, "2025-12-28T11:21:25.466676", "assistant", cwd, any, any}}));
    ASSERT_EQ(records.size(), 6u);
    EXPECT_TRUE(records[5].text.starts_with("La arquitectura de **PRIMO V2** sigue un diseño **Hexagonal"))
        << records[5].text;
}

TEST_F(VibeRealSamples, ACutOrMistypedCopyFailsAloneOrGivesWhatItCan) {
    const std::string text = read_all(files[1]);
    // Half of a JSON document does not parse, and this form is one single document, so nothing can
    // be taken from it and the reader throws.
    const std::string cut =
        dir.write(".vibe/logs/session/session_20251228_105631_cut.json", text.substr(0, text.size() / 2));
    EXPECT_THROW(collect(sources::vibe_messages, cut), wendlow::models::ReadError);
    // Metadata of the wrong type: the file's name stands for the id.
    const std::string odd = dir.write(
        ".vibe/logs/session/session_20250101_000000_0dd.json",
        R"({"metadata": "none", "messages": [7, {"role": "user", "content": 5}, {"role": ["user"], "content": "x"},)"
        R"( {"role": "user", "content": [{"type": "text", "text": "a b"}]}, {"role": "assistant", "content": null},)"
        R"( {"role": "assistant", "content": "ok", "injected": "yes"}]})");
    EXPECT_TRUE(records_match(collect(sources::vibe_messages, odd),
                              {"thread_id", "line", "timestamp", "title", "text"},
                              {{"session_20250101_000000_0dd", 4, "", "a b", "a b"},
                               {"session_20250101_000000_0dd", 6, "", "a b", "ok"}}));
    // Valid JSON, but with a list where the session object should be: this throws like a cut file,
    // instead of giving no records.
    const std::string array = dir.write(".vibe/logs/session/session_20250101_000000_arr.json", "[1, 2]");
    EXPECT_THROW(collect(sources::vibe_messages, array), wendlow::models::ReadError);
}

// A 2.x session as the agent's source documents it: meta.json, and
// messages.jsonl with no system message.
TEST(VibeReader, TheFolderFormTakesItsTitleAndTimesFromMeta) {
    TempDir dir;
    const std::string folder = ".vibe/logs/session/session_20260210_091500_a1b2c3d4/";
    // The title here differs from the first prompt, so the test can tell which of the two was
    // taken.
    dir.write(folder + "meta.json",
              R"({"session_id": "a1b2c3d4-0000-4000-8000-000000000001", "parent_session_id": null,)"
              R"( "start_time": "2026-02-10T09:15:00.120000", "end_time": "2026-02-10T09:40:12.500000",)"
              R"( "git_branch": "main", "environment": {"working_directory": "/home/ana/src/shop"},)"
              R"( "title": "Fix the cart total", "title_source": "auto", "total_messages": 6})");
    const std::string messages = dir.write(
        folder + "messages.jsonl",
        R"({"role": "user", "content": "the cart total ignores discounts", "message_id": "u1"})"
        "\n"
        R"({"role": "assistant", "content": "", "reasoning_content": "look at cart.py", "tool_calls": [{"id": "t1"}]})"
        "\n"
        R"({"role": "tool", "content": "def total(): ...", "tool_call_id": "t1", "name": "read_file"})"
        "\n"
        R"({"role": "user", "content": "<vibe_warning>context nearly full</vibe_warning>", "injected": true})"
        "\n"
        R"({"role": "assistant", "content": "Discounts are applied after tax; fixed.", "reasoning_content": "hidden", "message_id": "a2"})"
        "\n"
        R"({"role": "user", "content": "thanks", "message_id": "u3"})"
        "\n"
        R"({"role": "assistant", "content": "cut sho)");
    const std::string id = "a1b2c3d4-0000-4000-8000-000000000001";
    EXPECT_TRUE(records_match(
        collect(sources::vibe_messages, messages),
        {"source", "thread_id", "message_id", "line", "timestamp", "role", "cwd", "title", "text"},
        {{"vibe", id, "u1", 1, "2026-02-10T09:15:00.120000", "user", "/home/ana/src/shop",
          "Fix the cart total", "the cart total ignores discounts"},
         {"vibe", id, "a2", 5, "2026-02-10T09:15:00.120000", "assistant", any, any,
          "Discounts are applied after tax; fixed."},
         {"vibe", id, "u3", 6, "2026-02-10T09:40:12.500000", "user", any, any, "thanks"}}));

    // Without meta.json: the folder names the session, the first prompt titles it.
    fs::remove(dir.path(folder + "meta.json"));
    // Times and cwd come from meta.json alone, so without it they are empty, yet the messages are
    // still read.
    EXPECT_TRUE(
        records_match(collect(sources::vibe_messages, messages), {"thread_id", "timestamp", "cwd", "title"},
                      {{"session_20260210_091500_a1b2c3d4", "", "", "the cart total ignores discounts"},
                       {any, "", "", any},
                       {any, "", "", any}}));
}

// Beside the two sessions lie near misses: a name without the session_ prefix, a messages.jsonl in
// such a folder, one a level too deep, and a session file one folder too high. meta.json is not
// listed on its own, as its session is already listed by messages.jsonl.
TEST(VibeReader, SessionsOfBothFormsAreListedAndNothingElse) {
    TempDir dir;
    for (const char* file : {
             "home/.vibe/logs/session/session_20251223_080253_17ae87e6.json",
             "home/.vibe/logs/session/session_20260210_091500_a1b2c3d4/messages.jsonl",
             "home/.vibe/logs/session/session_20260210_091500_a1b2c3d4/meta.json",
             // Not sessions, or not where Vibe keeps them:
             "home/.vibe/logs/session/notes.json",
             "home/.vibe/logs/session/other/messages.jsonl",
             "home/.vibe/logs/session/session_20260210_091500_a1b2c3d4/deeper/messages.jsonl",
             "home/.vibe/logs/session_20251223_080253_00000000.json",
             "home/.vibe/vibehistory",
             "own/logs/session/session_20260301_120000_ffffffff/messages.jsonl",
         })
        dir.write(file, "{}\n");
    // "own" lies next to this folder, not in it, so it can only be reached through VIBE_HOME.
    const std::string home = dir.path("home");
    // Expected paths are written relative to the temporary folder, whose real path differs from
    // run to run.
    const auto listed = [&](const wendlow::paths::Environment& env) {
        return wendlow::testing::listed_below(sources::vibe_paths, home, env, dir.path());
    };
    EXPECT_EQ(listed({}), (std::vector<std::string>{
                              "home/.vibe/logs/session/session_20251223_080253_17ae87e6.json",
                              "home/.vibe/logs/session/session_20260210_091500_a1b2c3d4/messages.jsonl",
                          }));
    // VIBE_HOME takes the place of ~/.vibe and does not add to it: the home's sessions are no
    // longer listed.
    EXPECT_EQ(listed({{"VIBE_HOME", dir.path("own")}}),
              (std::vector<std::string>{"own/logs/session/session_20260301_120000_ffffffff/messages.jsonl"}));
}

// One config.toml and the save_dir to be read from it; nullopt means that it sets none.
struct SaveDirCase {
    const char* name;
    std::string config;
    std::optional<std::string> save_dir;
};

// Works on the text of the config alone and touches no files. Backslashes pass through two
// readings: the "escapes" case is "C:\\logs\\v\"x" in the TOML and gives C:\logs\v"x, while the
// single-quoted case has no escapes in TOML and keeps its backslashes as they stand. A value that
// is malformed or no string gives nullopt, not an error.
TEST(VibeReader, TheSaveDirOfConfigTomlIsReadOnlyWhereVibeReadsIt) {
    const std::vector<SaveDirCase> cases = {
        {"table",
         "active_model = \"devstral-2\"\n[session_logging]\nenabled = true\nsave_dir = \"/data/vibe\"\n",
         "/data/vibe"},
        {"literal with a comment", "[session_logging] # where logs go\n  save_dir='C:\\logs\\vibe' # moved\n",
         "C:\\logs\\vibe"},
        {"escapes", "[session_logging]\nsave_dir = \"C:\\\\logs\\\\v\\\"x\"\n", "C:\\logs\\v\"x"},
        {"dotted key at the top", "session_logging.save_dir = \"~/vibe-logs\"\n[tools]\n", "~/vibe-logs"},
        {"the last one wins", "[session_logging]\nsave_dir = \"/a\"\nsave_dir = \"/b\"\n", "/b"},
        // Not a save_dir Vibe reads:
        {"another table", "[tools.bash]\nsave_dir = \"/nope\"\n", std::nullopt},
        {"dotted key inside a table", "[tools]\nsession_logging.save_dir = \"/nope\"\n", std::nullopt},
        {"after the table", "[session_logging]\n[other]\nsave_dir = \"/nope\"\n", std::nullopt},
        {"a longer key", "[session_logging]\nsave_dir_old = \"/nope\"\n", std::nullopt},
        {"no string", "[session_logging]\nsave_dir = 42\n", std::nullopt},
        {"unclosed", "[session_logging]\nsave_dir = \"/nope\n", std::nullopt},
        {"text after the string", "[session_logging]\nsave_dir = \"/a\" \"/b\"\n", std::nullopt},
        {"empty", "[session_logging]\nsave_dir = \"\"\n", std::nullopt},
        {"none", "", std::nullopt},
    };
    for (const SaveDirCase& c : cases) EXPECT_EQ(sources::vibe_save_dir(c.config), c.save_dir) << c.name;
}

TEST(VibeReader, SessionsAreAlsoListedWhereConfigTomlMovedThem) {
    // Three sessions in three places; the config, rewritten between the checks, decides which of
    // them are listed. The default folder under the home is listed each time.
    TempDir dir;
    const std::string home = dir.path("home");
    dir.write("home/.vibe/logs/session/session_20251223_080253_17ae87e6.json", "{}");
    dir.write("home/vibe-logs/session_20260301_120000_ffffffff/messages.jsonl", "{}\n");
    dir.write("elsewhere/session_20260302_120000_eeeeeeee.json", "{}");
    // Lists anew at each call, so it sees the config as last written.
    const auto listed = [&]() {
        return wendlow::testing::listed_below(sources::vibe_paths, home, {}, dir.path());
    };
    // The "~" stands for the home handed to vibe_paths. Sessions lie directly in the save_dir,
    // with no logs/session below it.
    dir.write("home/.vibe/config.toml", "[session_logging]\nsave_dir = \"~/vibe-logs\"\n");
    EXPECT_EQ(listed(), (std::vector<std::string>{
                            "home/.vibe/logs/session/session_20251223_080253_17ae87e6.json",
                            "home/vibe-logs/session_20260301_120000_ffffffff/messages.jsonl",
                        }));
    // With an absolute path the session in vibe-logs drops out, since the config no longer names
    // that folder.
    dir.write("home/.vibe/config.toml", "[session_logging]\nsave_dir = \"" + dir.path("elsewhere") + "\"\n");
    EXPECT_EQ(listed(), (std::vector<std::string>{
                            "home/.vibe/logs/session/session_20251223_080253_17ae87e6.json",
                            "elsewhere/session_20260302_120000_eeeeeeee.json",
                        }));
    // The default written out, or a folder relative to where Vibe ran: the home's logs alone.
    for (const std::string& save_dir : {home + "/.vibe/logs/session", std::string("logs")}) {
        // Naming the default folder must not list its session twice, and a relative path adds no
        // folder.
        dir.write("home/.vibe/config.toml", "[session_logging]\nsave_dir = \"" + save_dir + "\"\n");
        EXPECT_EQ(listed(),
                  (std::vector<std::string>{"home/.vibe/logs/session/session_20251223_080253_17ae87e6.json"}))
            << save_dir;
    }
}

}  // namespace
