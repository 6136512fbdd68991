// Where the agents after the first eight, and Amp's thread files, are looked
// for on Linux, macOS and Windows, and each agent's own location override.

#include <gtest/gtest.h>

#include <filesystem>

#include "../fixtures/sqlite_stores.hpp"
#include "../support/temp_dir.hpp"
#include "profiles/source_profile.hpp"
#include "sources/catalogue.hpp"

namespace {

using wendlow::paths::Environment;
using wendlow::paths::PathStyle;
using wendlow::testing::TempDir;
namespace sources = wendlow::sources;

// One row of the table below: a source, the files laid out for it, and the environment and path
// style it is listed with.
struct LocationCase {
    // The name passed to source_paths. Several rows may share it, typically one for the default
    // place and one for an override.
    const char* source;
    // Relative to the temp folder; "h" is the home. Each is written, and the
    // listing must give exactly the `listed` ones in this order.
    std::vector<std::string> listed;
    // Decoys that are really written to disk, so their absence from the result shows that the
    // lister passed them over, not that they did not exist.
    std::vector<std::string> not_listed;
    // The defaults here and below let a row stop after its two file lists. A row that needs only
    // another style still has to give an empty env first, as the Windows rows do.
    std::vector<std::pair<std::string, std::string>> env = {};  // values relative to the temp folder
    PathStyle style = PathStyle::Posix;
};

// Keeps the order of `relative`, which matters because the result is compared with the listing
// element by element.
std::vector<std::string> full_paths(const TempDir& dir, const std::vector<std::string>& relative) {
    std::vector<std::string> out;
    for (const auto& path : relative) out.push_back(dir.path(path));
    return out;
}

// Creates one file of a case according to its ending. A name ending in .db becomes a database from
// the OpenCode fixture, whichever agent the row is for, and any other name gets "{}". That is
// enough here because these tests compare paths and never read a message.
void write_store_file(const TempDir& dir, const std::string& relative) {
    if (relative.ends_with(".db")) {
        wendlow::fixtures::make_opencode_db(dir.place(relative), false);
    } else {
        dir.write(relative, "{}");
    }
}

// Runs each row in a folder of its own and requires the exact listing, order included.
TEST(CatalogueAgents, EachAgentIsFoundWhereItKeepsItsSessions) {
    // In the rows with an override, the default place under "h" holds a matching file too, and it
    // is among the decoys. The override must therefore replace the default, not add to it: with
    // COPILOT_HOME set to "cop", only cop/session-state/a1/events.jsonl may be listed. The order
    // is not one sort over all paths: goose expects sessions.db before 20250101_1.jsonl, and
    // copilot expects session-state before history-session-state.
    const std::vector<LocationCase> cases = {
        {"copilot",
         {"h/.copilot/session-state/a1/events.jsonl", "h/.copilot/session-state/b2/events.jsonl",
          "h/.copilot/history-session-state/s1.json"},
         {"h/.copilot/session-state/a1/workspace.yaml", "h/.copilot/session-store.db",
          "h/.copilot/session-state/a1/files/events.jsonl",
          "h/.copilot/history-session-state/deeper/s2.json"}},
        {"copilot",
         {"cop/session-state/a1/events.jsonl"},
         {"h/.copilot/session-state/a1/events.jsonl"},
         {{"COPILOT_HOME", "cop"}}},
        {"gemini",
         {"h/.gemini/tmp/proj/chats/session-2026-01-01T10-00-1cf75da9.json",
          "h/.gemini/tmp/proj/chats/session-2026-05-01T10-00-aaaaaaaa.jsonl",
          "h/.gemini/tmp/proj/checkpoint-x.json", "h/.gemini/tmp/proj/logs.json"},
         {"h/.gemini/projects.json", "h/.gemini/tmp/proj/chats/other.json",
          "h/.gemini/tmp/proj/chats/parent-id/child-id.jsonl", "h/.gemini/tmp/logs.json",
          "h/.gemini/tmp/proj/chats/logs.json", "h/.gemini/tmp/proj/sub/checkpoint-y.json"}},
        {"gemini",
         {"g/.gemini/tmp/p/chats/session-x.jsonl"},
         {"h/.gemini/tmp/p/chats/session-x.jsonl"},
         {{"GEMINI_CLI_HOME", "g"}}},
        {"qwen",
         {"h/.qwen/projects/-home-u-p/chats/s1.jsonl"},
         {"h/.qwen/tmp/x/logs.json", "h/.qwen/projects/-home-u-p/other.jsonl",
          "h/.qwen/projects/-w/chats/x/y.jsonl"}},
        {"qwen",
         {"q/projects/-w/chats/s1.jsonl"},
         {"h/.qwen/projects/-w/chats/s1.jsonl"},
         {{"QWEN_RUNTIME_DIR", "q"}}},
        {"kimi",
         {"h/.kimi/sessions/0123abcd/s1/context.jsonl", "h/.kimi/sessions/0123abcd/s2/context.jsonl"},
         {"h/.kimi/sessions/0123abcd/s1/wire.jsonl", "h/.kimi/kimi.json",
          "h/.kimi/sessions/0123abcd/s1/subagents/x/context.jsonl"}},
        {"kimi",
         {"k/sessions/m/s/context.jsonl"},
         {"h/.kimi/sessions/m/s/context.jsonl"},
         {{"KIMI_SHARE_DIR", "k"}}},
        {"goose",
         {"h/.local/share/goose/sessions/sessions.db", "h/.local/share/goose/sessions/20250101_1.jsonl",
          "h/AppData/Roaming/Block/goose/data/sessions/sessions.db"},
         {"h/.local/share/goose/sessions/old/x.jsonl"}},
        {"goose",
         {"gr/data/sessions/sessions.db"},
         {"h/.local/share/goose/sessions/sessions.db"},
         {{"GOOSE_PATH_ROOT", "gr"}}},
        {"kilo",
         {"h/.local/share/kilo/kilo.db", "h/.local/share/kilo/kilo-beta.db"},
         {"h/.local/share/kilo/x.db"}},
        {"kilo", {"elsewhere/k.db"}, {"h/.local/share/kilo/kilo.db"}, {{"KILO_DB", "elsewhere/k.db"}}},
        {"cline",
         {"h/Library/Application Support/Code/User/globalStorage/saoudrizwan.claude-dev/tasks/1700000000000/"
          "api_conversation_history.json",
          "h/.config/Code/User/globalStorage/saoudrizwan.claude-dev/tasks/1/api_conversation_history.json",
          "h/AppData/Roaming/Code/User/globalStorage/saoudrizwan.claude-dev/tasks/2/"
          "api_conversation_history.json",
          "h/.cline/data/sessions/1784094124598_rruoq/1784094124598_rruoq.messages.json"},
         {"h/.config/Code/User/globalStorage/saoudrizwan.claude-dev/tasks/1/ui_messages.json",
          "h/.cline/data/sessions/1784094124598_rruoq/1784094124598_rruoq.json"}},
        {"cline",
         {"c/data/sessions/s/s.messages.json"},
         {"h/.cline/data/sessions/s/s.messages.json"},
         {{"CLINE_DIR", "c"}}},
        {"roo",
         {"h/.config/Code/User/globalStorage/rooveterinaryinc.roo-cline/tasks/t1/"
          "api_conversation_history.json",
          "h/.config/VSCodium/User/globalStorage/rooveterinaryinc.roo-cline/tasks/t2/"
          "api_conversation_history.json"},
         {"h/.config/Code/User/globalStorage/rooveterinaryinc.roo-cline/tasks/t1/history_item.json"}},
        {"continue",
         {"h/.continue/sessions/a.json", "h/.continue/sessions/b.json"},
         {"h/.continue/sessions/sessions.json", "h/.continue/config.json"}},
        {"continue",
         {"cg/sessions/a.json"},
         {"h/.continue/sessions/a.json"},
         {{"CONTINUE_GLOBAL_DIR", "cg"}}},
        {"aider", {"h/.aider.chat.history.md"}, {"h/.aider.input.history"}},
        {"zed",
         {"h/.local/share/zed/threads/threads.db", "h/Library/Application Support/Zed/threads/threads.db",
          "h/AppData/Local/Zed/threads/threads.db"},
         {"h/.local/share/zed/threads/other.db"}},
        {"amp",
         {"h/.local/share/amp/history.jsonl", "h/.local/share/amp/threads/T-019ca1ce.json",
          "h/.local/share/amp/threads/T-019ca1f6.json", "h/AppData/Roaming/amp/threads/T-1.json"},
         {"h/.local/share/amp/threads/notes.json", "h/.local/share/amp/threads/T-2.jsonl"}},
        // Windows: names compare without case.
        {"continue",
         {"h/.continue/sessions/A.JSON"},
         {"h/.continue/sessions/Sessions.json"},
         {},
         PathStyle::Windows},
        {"copilot", {"h/.copilot/session-state/a/Events.jsonl"}, {}, {}, PathStyle::Windows},
    };
    for (const LocationCase& c : cases) {
        // Made anew for each row and removed at the end of the turn, so files of one case cannot
        // show up in the listing of the next.
        TempDir dir;
        // Both lists are on disk before the lister runs; it has to tell them apart by place and
        // name.
        for (const auto& file : c.listed) write_store_file(dir, file);
        for (const auto& file : c.not_listed) write_store_file(dir, file);
        Environment env;
        // The variables get full paths, so "cop" becomes the folder cop under this row's temporary
        // root. A row without overrides leaves env empty.
        for (const auto& [name, value] : c.env) env[name] = dir.path(value);
        // The home is the folder "h" in each row. The message adds the source and its first
        // variable, since the loop would otherwise not say which row failed.
        EXPECT_EQ(sources::source_paths(c.source, dir.path("h"), env, c.style), full_paths(dir, c.listed))
            << c.source << " " << (c.env.empty() ? "" : c.env[0].first);
    }
}

// The stores lie only under the two XDG folders and the home "h" is never created here, so
// whatever is found must have come through the variables.
TEST(CatalogueAgents, XdgRootsAreTried) {
    TempDir dir;
    dir.write(
        "xdg-config/Code/User/globalStorage/saoudrizwan.claude-dev/tasks/1/api_conversation_history.json");
    // place makes the parent folders and returns the path, and the fixture then creates the
    // database file there.
    wendlow::fixtures::make_opencode_db(dir.place("xdg-data/kilo/kilo.db"), false);
    wendlow::fixtures::make_opencode_db(dir.place("xdg-data/zed/threads/threads.db"), false);
    const Environment env = {{"XDG_CONFIG_HOME", dir.path("xdg-config")},
                             {"XDG_DATA_HOME", dir.path("xdg-data")}};
    // Only the count is checked: the single task file written above has to be found, and once.
    EXPECT_EQ(sources::source_paths("cline", dir.path("h"), env, PathStyle::Posix).size(), 1u);
    EXPECT_EQ(sources::source_paths("kilo", dir.path("h"), env, PathStyle::Posix),
              std::vector<std::string>{dir.path("xdg-data/kilo/kilo.db")});
    EXPECT_EQ(sources::source_paths("zed", dir.path("h"), env, PathStyle::Posix),
              std::vector<std::string>{dir.path("xdg-data/zed/threads/threads.db")});
}

// Crush lists its projects; each names its data folder (relative to the
// project, or absolute), or none, which means <project>/.crush.
TEST(CatalogueAgents, CrushDatabasesComeFromItsProjectList) {
    // One list covers the three ways to name a data folder, plus entries that must be ignored. It
    // is read first from the default place, then through CRUSH_GLOBAL_DATA.
    TempDir dir;
    // These databases are empty files. The listing is expected to go by path, without needing a
    // readable database.
    dir.write("p1/.crush/crush.db");
    dir.write("p2/data/crush.db");
    dir.write("abs/crush.db");
    // Built from pieces because the temporary paths are known only at run time. p1 gives no
    // data_dir, p2 a relative one and p3 an absolute one. "gone" has no database on disk, and the
    // entries 7 and {"path": 3} have the wrong type; these last three must be passed over without
    // spoiling the rest.
    const std::string list = R"({"projects": [{"path": ")" + dir.path("p1") + R"("},
        {"path": ")" + dir.path("p2") +
                             R"(", "data_dir": "data"},
        {"path": ")" + dir.path("p3") +
                             R"(", "data_dir": ")" + dir.path("abs") + R"("},
        {"path": ")" + dir.path("gone") +
                             R"("}, 7, {"path": 3}]})";
    dir.write("h/.local/share/crush/projects.json", list);
    // In the order of the project list. The third path lies outside p3, a folder that is never
    // created, so an absolute data_dir has to stand by itself.
    const std::vector<std::string> expected = {dir.path("p1/.crush/crush.db"), dir.path("p2/data/crush.db"),
                                               dir.path("abs/crush.db")};
    EXPECT_EQ(sources::source_paths("crush", dir.path("h"), Environment{}, PathStyle::Posix), expected);
    // The same list moves to the override folder and the default copy is removed, so a result can
    // only come through CRUSH_GLOBAL_DATA. The projects are given by full path, so the expected
    // databases stay the same.
    dir.write("g/projects.json", list);
    std::filesystem::remove(dir.path("h/.local/share/crush/projects.json"));
    EXPECT_EQ(sources::source_paths("crush", dir.path("h"), Environment{{"CRUSH_GLOBAL_DATA", dir.path("g")}},
                                    PathStyle::Posix),
              expected);
    // Overwrites the list with text that is not JSON. The answer must be an empty listing, not an
    // exception.
    dir.write("g/projects.json", "not json");
    EXPECT_TRUE(sources::source_paths("crush", dir.path("h"),
                                      Environment{{"CRUSH_GLOBAL_DATA", dir.path("g")}}, PathStyle::Posix)
                    .empty());
}

// The Go OpenCode's store in a project is its own source's, not Crush's.
TEST(CatalogueAgents, TheGoOpenCodeStoreIsListedUnderItsOwnName) {
    // Both stores sit in the same project, so each source has to pick its own and leave the
    // other's alone.
    TempDir dir;
    dir.write("p/.crush/crush.db");
    dir.write("p/.opencode/opencode.db");
    // Handed over as the last argument of source_paths. This test writes no project list, so the
    // project folder is known only from here.
    const std::vector<std::string> projects = {dir.path("p")};
    EXPECT_EQ(sources::source_paths("crush", dir.path("h"), Environment{}, PathStyle::Posix, projects),
              std::vector<std::string>{dir.path("p/.crush/crush.db")});
    EXPECT_EQ(sources::source_paths("opencode-go", dir.path("h"), Environment{}, PathStyle::Posix, projects),
              std::vector<std::string>{dir.path("p/.opencode/opencode.db")});
    EXPECT_TRUE(sources::looks_in_project_folders("opencode-go"));
    // The way back, from a store's path to its project. For a database in a dot folder that is the
    // folder above it: p/.opencode/opencode.db gives p.
    EXPECT_EQ(sources::project_of_store(dir.path("p/.opencode/opencode.db")), dir.path("p"));
    EXPECT_EQ(sources::project_of_store(dir.path("p/.crush/crush.db")), dir.path("p"));
    // This file lies directly in the project, so only its own name is dropped. It was never
    // written, so the answer must come from the path alone.
    EXPECT_EQ(sources::project_of_store(dir.path("p/.aider.chat.history.md")), dir.path("p"));
    // The right file name is not enough: without the .opencode folder around it, no project is
    // given.
    EXPECT_EQ(sources::project_of_store(dir.path("p/opencode.db")), "");
    // The folder is "crush" without the dot, as in the agent's global data, so this belongs to no
    // project either.
    EXPECT_EQ(sources::project_of_store(dir.path("h/.local/share/crush/crush.db")), "");
}

// Ties two rules to the table of built-in names: which names are reserved, and which of them a
// profile may hide.
TEST(CatalogueAgents, EveryBuiltInNameIsReservedAndOnlyLaterOnesYieldToProfiles) {
    // Compared as sets, so the order of SOURCE_NAMES plays no part in this first check.
    std::set<std::string> expected(sources::SOURCE_NAMES.begin(), sources::SOURCE_NAMES.end());
    expected.insert("custom");
    EXPECT_EQ(wendlow::sources::reserved_source_names(), expected);
    // Here the order does count: positions 0 to 7 must refuse and positions from 8 on must allow.
    // Inserting a new name among the first eight would push an old one to position 8 and break
    // this check, so later agents belong after them.
    for (std::size_t i = 0; i < sources::SOURCE_NAMES.size(); ++i)
        EXPECT_EQ(sources::profile_may_hide_builtin(sources::SOURCE_NAMES[i]), i >= 8)
            << sources::SOURCE_NAMES[i];
    // Reserved like the built-in names, yet not open to being hidden by a profile.
    EXPECT_FALSE(sources::profile_may_hide_builtin("custom"));
}

}  // namespace
