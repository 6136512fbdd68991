/*
 * Checks how a source name is turned into something that lists and reads transcripts. Small JSONL
 * files are written under a temporary home, names are resolved against that home and a map of
 * profiles, and the resulting source must list exactly the expected file and yield its message
 * text. A source built straight from a folder, with no profile, is checked against the same files.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../support/temp_dir.hpp"
#include "models/thread_message.hpp"
#include "sources/registry.hpp"

using wendlow::models::ThreadMessage;
using wendlow::profiles::ProfileMap;
using wendlow::profiles::SourceProfile;
using wendlow::sources::resolve_source;
using wendlow::sources::SourceKind;
using wendlow::testing::TempDir;

namespace {

// Collects the texts in the order in which the source delivers them, so a comparison with a vector
// checks count and order too.
std::vector<std::string> texts_of(const wendlow::sources::ResolvedSource& source, const std::string& path) {
    std::vector<std::string> texts;
    source.read_file(path, [&](ThreadMessage&& message) {
        texts.push_back(message.text);
        return true;
    });
    return texts;
}

}  // namespace

TEST(SourceRegistry, BuiltInNamesWinProfilesFollowUnknownNamesResolveToNothing) {
    TempDir home("registry");
    // Only the second row holds a message; the session_meta row must not add a text of its own.
    const std::string codex_file = home.write(
        ".codex/sessions/2025/rollout.jsonl",
        R"({"type":"session_meta","payload":{"id":"s1","cwd":"/w"}})"
        "\n"
        R"({"type":"response_item","timestamp":"2025-01-01T00:00:00Z","payload":{"type":"message","role":"user","content":[{"type":"input_text","text":"from codex"}]}})"
        "\n");
    const std::string custom_file = home.write(
        "notes/a.jsonl", R"({"sessionId":"n1","uuid":"u1","message":{"role":"user","content":"from notes"}})"
                         "\n");
    SourceProfile notes;
    notes.name = "notes";
    notes.paths = {home.path("notes")};
    // The shadow profile takes the built-in name but keeps the notes folder. If it won, the codex
    // source would list notes/a.jsonl instead of the rollout file.
    SourceProfile shadow = notes;
    shadow.name = "codex";
    const ProfileMap profiles = {{"notes", notes}, {"codex", shadow}};

    const auto codex = resolve_source("codex", profiles, home.root().string());
    ASSERT_TRUE(codex);
    EXPECT_EQ(codex->kind, SourceKind::Builtin);
    EXPECT_EQ(codex->list_files(), std::vector<std::string>{codex_file});
    EXPECT_EQ(texts_of(*codex, codex_file), std::vector<std::string>{"from codex"});

    const auto custom = resolve_source("notes", profiles, home.root().string());
    ASSERT_TRUE(custom);
    EXPECT_EQ(custom->kind, SourceKind::Custom);
    EXPECT_EQ(custom->list_files(), std::vector<std::string>{custom_file});
    EXPECT_EQ(texts_of(*custom, custom_file), std::vector<std::string>{"from notes"});

    // An unknown name gives a result that tests false, not an exception.
    EXPECT_FALSE(resolve_source("nobody", profiles, home.root().string()));
    const auto included = wendlow::sources::include_source({home.path("notes")});
    EXPECT_EQ(included.name, "custom");
    EXPECT_EQ(included.list_files(), std::vector<std::string>{custom_file});
}
