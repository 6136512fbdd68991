#include "sources/catalogue.hpp"

#include <algorithm>
#include <filesystem>

#include "paths/file_listing.hpp"
#include "paths/home_tilde.hpp"
#include "paths/path_join.hpp"
#include "sources/agent_locations.hpp"
#include "sources/agent_readers.hpp"
#include "sources/aider_reader.hpp"
#include "sources/catalogue_roots.hpp"
#include "sources/cline_reader.hpp"
#include "sources/codex_locations.hpp"
#include "sources/crush_reader.hpp"
#include "sources/cursor_reader.hpp"
#include "sources/goose_reader.hpp"
#include "sources/jsonl_adapters.hpp"
#include "sources/opencode_reader.hpp"
#include "sources/zed_reader.hpp"

namespace wendlow::sources {

namespace {

std::vector<std::string> cursor_paths(const Roots& roots, paths::PathStyle style) {
    std::vector<std::string> users{
        paths::join_path(roots.home, {"Library", "Application Support", "Cursor", "User"}),
        paths::join_path(roots.xdg_config, {"Cursor", "User"}),
        paths::join_path(roots.home, {".config", "Cursor", "User"})};
    for (const auto& root : roots.appdata) users.push_back(paths::join_path(root, {"Cursor", "User"}));
    paths::remove_duplicate_paths(users, style);
    std::vector<std::string> files;
    for (const auto& user : users) {
        if (!paths::path_exists(user)) continue;
        std::string global = paths::join_path(user, {"globalStorage", "state.vscdb"});
        if (paths::path_exists(global)) files.push_back(global);
        auto workspaces =
            paths::list_named_below(paths::join_path(user, {"workspaceStorage"}), "state.vscdb", style);
        files.insert(files.end(), workspaces.begin(), workspaces.end());
    }
    return files;
}

// Where each built-in source keeps its files and which reader reads them, in
// SOURCE_NAMES order: the one place a source name is matched.
struct BuiltinSource {
    std::string_view name;
    std::vector<std::string> (*list)(const Roots& roots, paths::PathStyle style);
    void (*read)(const std::string& source, const std::string& path, const models::MessageSink& sink);
};

std::vector<std::string> jsonl_below_home(const Roots& roots, paths::PathStyle style,
                                          std::initializer_list<const char*> names) {
    return paths::list_jsonl_below(paths::join_path(roots.home, names), style);
}

void read_agent_jsonl(const std::string& source, const std::string& path, const models::MessageSink& sink) {
    agent_jsonl_messages(path, source, sink);
}

constexpr std::array<BuiltinSource, SOURCE_NAMES.size()> BUILTIN_SOURCES = {{
    {"codex",
     [](const Roots& roots, paths::PathStyle style) {
         return codex_rollout_paths(env_or(roots, "CODEX_HOME", paths::join_path(roots.home, {".codex"})),
                                    style);
     },
     [](const std::string&, const std::string& path, const models::MessageSink& sink) {
         codex_messages(path, sink);
     }},
    {"claude",
     [](const Roots& roots, paths::PathStyle style) {
         auto files = jsonl_below_home(roots, style, {".claude", "projects"});
         std::string history = paths::join_path(roots.home, {".claude", "history.jsonl"});
         if (paths::path_exists(history)) files.push_back(history);
         return files;
     },
     [](const std::string&, const std::string& path, const models::MessageSink& sink) {
         if (is_claude_history_file(path)) {
             claude_history_messages(path, sink);
         } else {
             claude_messages(path, sink);
         }
     }},
    {"cursor", cursor_paths,
     [](const std::string&, const std::string& path, const models::MessageSink& sink) {
         cursor_messages(path, sink);
     }},
    {"pi",
     [](const Roots& roots, paths::PathStyle style) {
         return jsonl_below_home(roots, style, {".pi", "agent", "sessions"});
     },
     read_agent_jsonl},
    {"omp",
     [](const Roots& roots, paths::PathStyle style) {
         return jsonl_below_home(roots, style, {".omp", "agent", "sessions"});
     },
     read_agent_jsonl},
    // Every history.jsonl first, then the thread files.
    {"amp",
     [](const Roots& roots, paths::PathStyle style) {
         auto files = one_file_per_dir(data_dirs(roots, "amp", style), "history.jsonl", nullptr, style);
         auto threads = amp_thread_paths(roots, style);
         files.insert(files.end(), threads.begin(), threads.end());
         return files;
     },
     [](const std::string&, const std::string& path, const models::MessageSink& sink) {
         if (is_amp_thread_file(path)) {
             amp_thread_messages(path, sink);
         } else {
             amp_history_messages(path, sink);
         }
     }},
    {"droid",
     [](const Roots& roots, paths::PathStyle style) {
         return jsonl_below_home(roots, style, {".factory", "sessions"});
     },
     read_agent_jsonl},
    // A database without messages is left out of the listing.
    {"opencode",
     [](const Roots& roots, paths::PathStyle style) {
         return one_file_per_dir(
             data_dirs(roots, "opencode", style), "opencode.db",
             [](const std::string& file) { return opencode_db_has_messages(file); }, style);
     },
     [](const std::string&, const std::string& path, const models::MessageSink& sink) {
         opencode_messages(path, sink);
     }},
    {"copilot", copilot_paths,
     [](const std::string&, const std::string& path, const models::MessageSink& sink) {
         copilot_messages(path, sink);
     }},
    {"gemini", gemini_paths,
     [](const std::string&, const std::string& path, const models::MessageSink& sink) {
         gemini_messages(path, sink);
     }},
    {"qwen", qwen_paths,
     [](const std::string&, const std::string& path, const models::MessageSink& sink) {
         qwen_messages(path, sink);
     }},
    {"kimi", kimi_paths,
     [](const std::string&, const std::string& path, const models::MessageSink& sink) {
         kimi_messages(path, sink);
     }},
    {"crush", crush_paths,
     [](const std::string&, const std::string& path, const models::MessageSink& sink) {
         crush_messages(path, sink);
     }},
    {"goose", goose_paths,
     [](const std::string&, const std::string& path, const models::MessageSink& sink) {
         goose_messages(path, sink);
     }},
    {"kilo", kilo_paths,
     [](const std::string& source, const std::string& path, const models::MessageSink& sink) {
         opencode_store_messages(path, source, sink);
     }},
    {"cline", cline_paths,
     [](const std::string&, const std::string& path,
        const models::MessageSink& sink) { cline_messages(path, sink); }},
    {"roo", roo_paths,
     [](const std::string& source, const std::string& path, const models::MessageSink& sink) {
         cline_task_messages(path, source, sink);
     }},
    {"continue", continue_paths,
     [](const std::string&, const std::string& path, const models::MessageSink& sink) {
         continue_messages(path, sink);
     }},
    {"aider", aider_paths,
     [](const std::string&, const std::string& path,
        const models::MessageSink& sink) { aider_messages(path, sink); }},
    {"zed", zed_paths,
     [](const std::string&, const std::string& path,
        const models::MessageSink& sink) { zed_messages(path, sink); }},
    // The archived Go OpenCode, Crush's forerunner: Crush's tables in each
    // project's .opencode/opencode.db, under a name of its own.
    {"opencode-go", opencode_go_paths,
     [](const std::string& source, const std::string& path, const models::MessageSink& sink) {
         crush_store_messages(path, source, sink);
     }},
}};

constexpr bool table_follows_source_names() {
    for (std::size_t i = 0; i < SOURCE_NAMES.size(); ++i) {
        if (BUILTIN_SOURCES[i].name != SOURCE_NAMES[i]) return false;
    }
    return true;
}
static_assert(table_follows_source_names(), "BUILTIN_SOURCES must list SOURCE_NAMES in order");

const BuiltinSource* find_builtin(std::string_view name) {
    for (const BuiltinSource& builtin : BUILTIN_SOURCES) {
        if (builtin.name == name) return &builtin;
    }
    return nullptr;
}

}  // namespace

bool is_builtin_source(std::string_view name) {
    return std::find(SOURCE_NAMES.begin(), SOURCE_NAMES.end(), name) != SOURCE_NAMES.end();
}

bool profile_may_hide_builtin(std::string_view name) {
    return std::find(SOURCE_NAMES.begin() + FIRST_SOURCE_COUNT, SOURCE_NAMES.end(), name) !=
           SOURCE_NAMES.end();
}

std::vector<std::string> source_paths(const std::string& source, const std::optional<std::string>& home,
                                      const std::optional<paths::Environment>& environ,
                                      paths::PathStyle style) {
    return source_paths(source, home, environ, style, {});
}

std::vector<std::string> source_paths(const std::string& source, const std::optional<std::string>& home,
                                      const std::optional<paths::Environment>& environ,
                                      paths::PathStyle style, const std::vector<std::string>& project_dirs) {
    const BuiltinSource* builtin = find_builtin(source);
    if (builtin == nullptr) throw UnknownSourceError("Unknown source: " + source);
    Roots roots = resolve_roots(home ? *home : paths::user_home_dir(),
                                environ ? *environ : paths::process_environment(), style);
    roots.project_dirs = project_dirs;
    return builtin->list(roots, style);
}

bool looks_in_project_folders(std::string_view source) {
    return source == "crush" || source == "aider" || source == "opencode-go";
}

std::vector<SourceDescription> describe_sources(const std::optional<std::string>& home,
                                                const std::vector<std::string>& project_dirs) {
    std::vector<SourceDescription> out;
    for (std::string_view name : SOURCE_NAMES) {
        auto files =
            source_paths(std::string(name), home, std::nullopt, paths::host_path_style(), project_dirs);
        SourceDescription description{std::string(name), static_cast<std::int64_t>(files.size()), {}};
        for (std::size_t i = 0; i < files.size() && i < 5; ++i) description.examples.push_back(files[i]);
        out.push_back(std::move(description));
    }
    return out;
}

void iter_path_messages(const std::string& source, const std::string& path, const models::MessageSink& sink) {
    if (const BuiltinSource* builtin = find_builtin(source)) builtin->read(source, path, sink);
}

void iter_messages(const std::string& source, const models::MessageSink& sink,
                   const std::optional<std::string>& home, std::optional<std::int64_t> limit_files) {
    auto files = source_paths(source, home);
    if (limit_files && *limit_files >= 0 && static_cast<std::size_t>(*limit_files) < files.size()) {
        files.resize(static_cast<std::size_t>(*limit_files));
    }
    bool stopped = false;
    const models::MessageSink tracking = [&](models::ThreadMessage&& message) {
        stopped = !sink(std::move(message));
        return !stopped;
    };
    for (const auto& file : files) {
        iter_path_messages(source, file, tracking);
        if (stopped) return;
    }
}

std::vector<std::string> custom_jsonl_paths(const std::vector<std::string>& given) {
    std::vector<std::string> out;
    for (const auto& raw : given) {
        const std::string path = paths::expand_user(raw);
        std::error_code ec;
        const auto status = std::filesystem::status(path, ec);
        if (ec) continue;
        if (std::filesystem::is_directory(status)) {
            auto files = paths::list_jsonl_below(path);
            out.insert(out.end(), files.begin(), files.end());
        } else if (std::filesystem::is_regular_file(status)) {
            out.push_back(paths::normalize_path_text(path));
        }
    }
    return out;
}

std::vector<std::string> included_folders(const std::vector<std::string>& given) {
    std::vector<std::string> out;
    for (const auto& raw : given) {
        const std::string path = paths::expand_user(raw);
        std::error_code ec;
        if (std::filesystem::is_directory(path, ec)) out.push_back(paths::normalize_path_text(path));
    }
    return out;
}

void iter_custom_messages(const std::vector<std::string>& given, const models::MessageSink& sink) {
    bool stopped = false;
    const models::MessageSink tracking = [&](models::ThreadMessage&& message) {
        stopped = !sink(std::move(message));
        return !stopped;
    };
    for (const auto& file : custom_jsonl_paths(given)) {
        sources::custom_jsonl_messages(file, "custom", tracking);
        if (stopped) return;
    }
}

}  // namespace wendlow::sources
