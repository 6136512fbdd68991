// Where each built-in source is looked for, in which order its files come, and
// the --include expansion.

#include "sources/catalogue.hpp"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <filesystem>

#include "../fixtures/sqlite_stores.hpp"
#include "../support/scoped_env.hpp"
#include "../support/temp_dir.hpp"
#include "paths/home_tilde.hpp"

namespace {

using wendlow::paths::Environment;
using wendlow::paths::PathStyle;
using wendlow::testing::TempDir;
namespace sources = wendlow::sources;

// Resolves a source's files with the temp folder's "h" standing in as the home directory and the
// Posix path style fixed. The default env is an empty map, so each test states the variables it
// depends on. The temp folder's other trees, such as xdg-data or elsewhere, lie beside "h" and
// turn up just when a variable points at them.
std::vector<std::string> paths_of(const std::string& source, const TempDir& dir,
                                  const Environment& env = {}) {
    return sources::source_paths(source, dir.path("h"), env, PathStyle::Posix);
}

// IterMessagesReadsTheFirstFilesOnly counts on two messages from each database made here. The rows
// also matter for listing, because an opencode.db without any is left out of source_paths.
void make_opencode_with_rows(const std::string& path) { wendlow::fixtures::make_opencode_db(path, false); }

TEST(Catalogue, NamesAndOrder) {
    // Whole vectors are compared, so adding, removing or moving a name fails here. Position
    // matters elsewhere too: DescribeSourcesCountsEveryFileAndShowsFive expects codex at index 0.
    const std::vector<std::string> expected = {
        "codex",          "claude",   "cursor",      "pi",       "omp",        "amp",
        "droid",          "opencode", "copilot",     "gemini",   "qwen",       "kimi",
        "crush",          "goose",    "kilo",        "cline",    "roo",        "continue",
        "aider",          "zed",      "opencode-go", "openclaw", "vibe",       "cursor-agent",
        "vscode-copilot", "hermes",   "openhands",   "windsurf", "antigravity"};
    EXPECT_EQ(std::vector<std::string>(sources::SOURCE_NAMES.begin(), sources::SOURCE_NAMES.end()), expected);
    // The default list must equal the full one, order included, so a source added to one has to be
    // added to the other at the same place.
    EXPECT_EQ(
        std::vector<std::string>(sources::DEFAULT_SOURCE_NAMES.begin(), sources::DEFAULT_SOURCE_NAMES.end()),
        expected);
}

TEST(Catalogue, DirectorySourcesListTheirJsonlFilesSorted) {
    TempDir dir;
    const std::pair<const char*, const char*> layout[] = {{"codex", "h/.codex/sessions"},
                                                          {"pi", "h/.pi/agent/sessions"},
                                                          {"omp", "h/.omp/agent/sessions"},
                                                          {"droid", "h/.factory/sessions"}};
    for (const auto& [source, folder] : layout) {
        const std::string base = std::string(folder);
        // The later name is written first, so creation order cannot pass for sorted order. The
        // files also sit one folder below the root, which makes the search descend.
        dir.write(base + "/2025/b.jsonl");
        dir.write(base + "/2025/a.jsonl");
        // Differs from the wanted files by its extension alone, and must stay out of the list.
        dir.write(base + "/ignored.json");
        EXPECT_EQ(paths_of(source, dir), (std::vector<std::string>{dir.path(base + "/2025/a.jsonl"),
                                                                   dir.path(base + "/2025/b.jsonl")}))
            << source;
    }
}

TEST(Catalogue, ClaudeHistoryComesAfterAllProjectFiles) {
    TempDir dir;
    dir.write("h/.claude/projects/-w-p/s2.jsonl");
    dir.write("h/.claude/projects/-w-p/s1.jsonl");
    dir.write("h/.claude/history.jsonl");
    // Sorting the full paths would put history.jsonl first, since "h" comes before "p" in
    // "projects". The expected order therefore holds only if the history file is added after the
    // sorted project files.
    EXPECT_EQ(paths_of("claude", dir), (std::vector<std::string>{dir.path("h/.claude/projects/-w-p/s1.jsonl"),
                                                                 dir.path("h/.claude/projects/-w-p/s2.jsonl"),
                                                                 dir.path("h/.claude/history.jsonl")}));
    // A missing projects folder is no error and does not hide the history file.
    std::filesystem::remove_all(dir.path("h/.claude/projects"));
    EXPECT_EQ(paths_of("claude", dir), (std::vector<std::string>{dir.path("h/.claude/history.jsonl")}));
}

TEST(Catalogue, CursorUserFoldersInOrderEachGlobalThenWorkspaces) {
    TempDir dir;
    const std::string mac = "h/Library/Application Support/Cursor/User";
    const std::string xdg = "xdg-config/Cursor/User";
    // Files are created out of their expected order, and z before a, so neither creation order nor
    // a single sort over all paths gives the result below.
    dir.write(xdg + "/workspaceStorage/b/state.vscdb");
    dir.write(xdg + "/globalStorage/state.vscdb");
    dir.write(mac + "/workspaceStorage/z/state.vscdb");
    dir.write(mac + "/workspaceStorage/a/state.vscdb");
    // The home's .config is still searched when XDG_CONFIG_HOME names another folder, and comes
    // after it.
    dir.write("h/.config/Cursor/User/globalStorage/state.vscdb");
    dir.write("h/AppData/Roaming/Cursor/User/workspaceStorage/w/state.vscdb");
    const Environment env = {{"XDG_CONFIG_HOME", dir.path("xdg-config")}};
    // Roots come in a fixed order: Library, the XDG root, .config, then AppData/Roaming. Sorting
    // applies to the workspaces within one root, as with a before z. A root lacking globalStorage,
    // such as the Library one, simply starts with its workspaces. Without the variable the two
    // xdg-config files drop out, leaving 6 - 2 = 4.
    EXPECT_EQ(
        paths_of("cursor", dir, env),
        (std::vector<std::string>{dir.path(mac + "/workspaceStorage/a/state.vscdb"),
                                  dir.path(mac + "/workspaceStorage/z/state.vscdb"),
                                  dir.path(xdg + "/globalStorage/state.vscdb"),
                                  dir.path(xdg + "/workspaceStorage/b/state.vscdb"),
                                  dir.path("h/.config/Cursor/User/globalStorage/state.vscdb"),
                                  dir.path("h/AppData/Roaming/Cursor/User/workspaceStorage/w/state.vscdb")}));
    // Without XDG_CONFIG_HOME the XDG root is H/.config, looked at once.
    EXPECT_EQ(paths_of("cursor", dir).size(), 4u);
}

TEST(Catalogue, AmpAndOpenCodeLookInEachDataFolderOnce) {
    TempDir dir;
    dir.write("h/.local/share/amp/history.jsonl");
    dir.write("xdg-data/amp/history.jsonl");
    dir.write("h/AppData/Local/amp/history.jsonl");
    make_opencode_with_rows(dir.place("h/.local/share/opencode/opencode.db"));
    make_opencode_with_rows(dir.place("xdg-data/opencode/opencode.db"));

    // The copy under xdg-data exists already but is not found, because no variable names that
    // folder yet.
    EXPECT_EQ(paths_of("amp", dir),
              (std::vector<std::string>{dir.path("h/.local/share/amp/history.jsonl"),
                                        dir.path("h/AppData/Local/amp/history.jsonl")}));
    EXPECT_EQ(paths_of("opencode", dir),
              (std::vector<std::string>{dir.path("h/.local/share/opencode/opencode.db")}));

    const Environment xdg = {{"XDG_DATA_HOME", dir.path("xdg-data")}};
    // XDG_DATA_HOME goes ahead of the default root and does not replace it, so data written before
    // the variable was set is still found.
    EXPECT_EQ(paths_of("amp", dir, xdg),
              (std::vector<std::string>{dir.path("xdg-data/amp/history.jsonl"),
                                        dir.path("h/.local/share/amp/history.jsonl"),
                                        dir.path("h/AppData/Local/amp/history.jsonl")}));
    EXPECT_EQ(paths_of("opencode", dir, xdg),
              (std::vector<std::string>{dir.path("xdg-data/opencode/opencode.db"),
                                        dir.path("h/.local/share/opencode/opencode.db")}));
    // An XDG_DATA_HOME that names the default root is the same folder.
    const Environment same = {{"XDG_DATA_HOME", dir.path("h/.local/share/")}};
    // Two files are expected, from .local/share and AppData/Local. The trailing slash in the
    // variable must not make the first folder look like a new one, which would give three.
    EXPECT_EQ(paths_of("amp", dir, same).size(), 2u);
    const Environment empty = {{"XDG_DATA_HOME", ""}};
    EXPECT_EQ(paths_of("amp", dir, empty).size(), 2u);
}

TEST(Catalogue, AppDataEqualToTheDefaultRootIsUsedOnce) {
    TempDir dir;
    dir.write("h/AppData/Roaming/amp/history.jsonl");
    dir.write("elsewhere/amp/history.jsonl");
    for (const std::string suffix : {"", "/"}) {
        // The variable repeats the default Roaming root, once with a slash at the end. Either
        // spelling must yield the file a single time, or its messages would be read twice.
        const Environment env = {{"APPDATA", dir.path("h/AppData/Roaming") + suffix}};
        EXPECT_EQ(paths_of("amp", dir, env).size(), 1u) << suffix;
    }
    // Two variables naming one folder also count once. That folder comes first, and the default
    // Roaming root is still searched after it.
    const Environment env = {{"APPDATA", dir.path("elsewhere")}, {"LOCALAPPDATA", dir.path("elsewhere")}};
    EXPECT_EQ(paths_of("amp", dir, env),
              (std::vector<std::string>{dir.path("elsewhere/amp/history.jsonl"),
                                        dir.path("h/AppData/Roaming/amp/history.jsonl")}));
}

TEST(Catalogue, OpenCodeDatabasesWithoutMessagesAreNotListed) {
    TempDir dir;
    {
        // The inner block destroys the FixtureDb before source_paths looks at the file.
        wendlow::fixtures::FixtureDb db(dir.place("h/.local/share/opencode/opencode.db"));
        // One row goes into message and none into part, and the database is left out. A row in
        // message alone is therefore not enough for it to be listed.
        db.exec("CREATE TABLE part (x); CREATE TABLE message (x); INSERT INTO message VALUES (1);");
    }
    EXPECT_TRUE(paths_of("opencode", dir).empty());
    // A file that cannot be checked as a database is listed all the same, so its failure surfaces
    // when it is read. The count of 1 is this file; the database above stays out.
    dir.write("h/AppData/Roaming/opencode/opencode.db", "not a database, left to the reader");
    EXPECT_EQ(paths_of("opencode", dir).size(), 1u);
}

TEST(Catalogue, UnknownNamesFailOnlyWhereTheyMustBeKnown) {
    TempDir dir;
    try {
        paths_of("vim", dir);
        // Reached just when nothing was thrown, since an exception jumps straight to the handler.
        FAIL() << "expected UnknownSourceError";
    } catch (const sources::UnknownSourceError& e) {
        EXPECT_STREQ(e.what(), "Unknown source: vim");
    }
    // "custom" is not among the built-in names, so it has no folders to look in; such files come
    // from custom_jsonl_paths.
    EXPECT_THROW(paths_of("custom", dir), sources::UnknownSourceError);
    int calls = 0;
    // The row holds text, so zero calls come from the unknown name and not from an empty file.
    // Reading under an unknown name is silent, where looking up its paths throws.
    sources::iter_path_messages("vim", dir.write("x.jsonl", R"({"text": "hello"})"), [&](auto&&) {
        ++calls;
        return true;
    });
    EXPECT_EQ(calls, 0);
}

TEST(Catalogue, DescribeSourcesCountsEveryFileAndShowsFive) {
    TempDir dir;
    for (int i = 0; i < 7; ++i) dir.write("h/.codex/sessions/s" + std::to_string(i) + ".jsonl");
    auto described = sources::describe_sources(dir.path("h"));
    // Asserted, not expected, because the lines below index into the vector. Sources without files
    // still get an entry, which keeps the size equal to SOURCE_NAMES.
    ASSERT_EQ(described.size(), sources::SOURCE_NAMES.size());
    EXPECT_EQ(described[0].name, "codex");
    EXPECT_EQ(described[0].files, 7);
    ASSERT_EQ(described[0].examples.size(), 5u);
    // With s0 to s6 on disk the fifth example is s4, so the examples are the first five of the
    // sorted list while files still counts all seven.
    EXPECT_EQ(described[0].examples[4], dir.path("h/.codex/sessions/s4.jsonl"));
    for (std::size_t i = 1; i < described.size(); ++i) {
        EXPECT_EQ(described[i].files, 0) << described[i].name;
        EXPECT_TRUE(described[i].examples.empty());
    }
}

TEST(Catalogue, IterMessagesReadsTheFirstFilesOnly) {
    TempDir dir;
    make_opencode_with_rows(dir.place("h/.local/share/opencode/opencode.db"));
    make_opencode_with_rows(dir.place("h/AppData/Local/opencode/opencode.db"));
    std::vector<std::string> seen;
    // Returning true asks for the next message; the path shows which database each one came from.
    auto sink = [&](wendlow::models::ThreadMessage&& m) {
        seen.push_back(m.path);
        return true;
    };
    sources::iter_messages("opencode", sink, dir.path("h"), 1);
    // The limit of 1 counts files, not messages: both messages of the first database arrive and
    // the second database is not read.
    EXPECT_EQ(seen, (std::vector<std::string>(2, dir.path("h/.local/share/opencode/opencode.db"))));
    seen.clear();
    sources::iter_messages("opencode", sink, dir.path("h"));
    EXPECT_EQ(seen.size(), 4u);
    // A sink that stops ends the whole walk, not just the current file.
    seen.clear();
    sources::iter_messages(
        "opencode",
        [&](wendlow::models::ThreadMessage&& m) {
            seen.push_back(m.path);
            return false;
        },
        dir.path("h"));
    // Ending just the current file would give 2 here, one message from each database.
    EXPECT_EQ(seen.size(), 1u);
}

TEST(Catalogue, CustomPathsKeepTheirOrderAndRepeats) {
    TempDir dir;
    dir.write("logs/b.jsonl");
    dir.write("logs/sub/a.jsonl");
    dir.write("logs/a.jsonl");
    const std::string file = dir.write("one.jsonl");
    const std::string txt = dir.write("notes.txt");
    // A folder is replaced in place by its sorted .jsonl files, subfolders included. A path that
    // names a file is taken whatever its extension, so notes.txt stays. The missing path is
    // dropped without an error, and the file given twice is returned twice.
    EXPECT_EQ(sources::custom_jsonl_paths({dir.path("logs"), file, dir.path("missing.jsonl"), txt, file}),
              (std::vector<std::string>{dir.path("logs/a.jsonl"), dir.path("logs/b.jsonl"),
                                        dir.path("logs/sub/a.jsonl"), file, txt, file}));
}

TEST(Catalogue, CustomPathsExpandTheHomeTilde) {
    TempDir dir;
    dir.write("home/logs/x.jsonl");
    std::vector<std::string> found;
    {
        // The lookup has to run while this object is alive, as it sets HOME for the block. The
        // result is declared outside so that it can be checked afterwards.
        const wendlow::testing::ScopedEnv home("HOME", dir.path("home"));
        found = sources::custom_jsonl_paths({"~/logs", "~", "~no_such_user_here/logs"});
    }
    // "~/logs" and "~" each lead to the same x.jsonl, the second by descending from the home
    // folder, hence two equal entries. The unknown account adds nothing.
    EXPECT_EQ(found,
              (std::vector<std::string>{dir.path("home/logs/x.jsonl"), dir.path("home/logs/x.jsonl")}));
    // "~name" is that account's home in the user database, wherever it lies
    // on this machine; checked for root and for whoever runs the test.
    std::vector<std::string> accounts = {"root"};
    // The name is copied into a string because later getpw calls may overwrite the storage behind
    // the pointer.
    if (const passwd* self = ::getpwuid(::geteuid())) accounts.emplace_back(self->pw_name);
    for (const std::string& account : accounts) {
        const passwd* entry = ::getpwnam(account.c_str());
        if (entry == nullptr || entry->pw_dir == nullptr) continue;
        std::string home = entry->pw_dir;
        // A home of "/" becomes empty, so the expected path is "/x" and not "//x".
        if (!home.empty() && home.back() == '/') home.pop_back();
        EXPECT_EQ(wendlow::paths::expand_user("~" + account + "/x"), home + "/x") << account;
    }
    // A tilde that is not the first character is ordinary text.
    EXPECT_EQ(wendlow::paths::expand_user("a/~b"), "a/~b");
}

}  // namespace
