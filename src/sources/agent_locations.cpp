/*
 * Turns the home folder, the configuration folders, the environment values and the project folders
 * in Roots into lists of the histories and databases that coding agents leave on disk. The listing
 * functions build candidate folders, then either test for a store of fixed name or list names
 * below a folder and keep files by their place in the tree. Stores inside a project also go
 * through project_store_inside, so that links cannot lead out of the project. project_of_store
 * goes the other way, from a store back to its project. No state is kept here between calls.
 */
#include "sources/agent_locations.hpp"

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <optional>

#include "json/json.hpp"
#include "paths/file_listing.hpp"
#include "paths/path_join.hpp"
#include "paths/path_parts.hpp"
#include "paths/regular_file.hpp"
#include "sources/opencode_reader.hpp"
#include "sources/reader_support.hpp"
#include "unicode/unicode.hpp"

namespace wendlow::sources {

namespace {

// A file name as the platform compares it: folded on Windows.
std::string name_key(const std::string& name, paths::PathStyle style) {
    // Since keys are lower-cased on Windows, any literal compared with one has to be written in
    // lower case, as "chats" and "logs.json" are below.
    return style == paths::PathStyle::Windows ? unicode::unicode_lower(name) : name;
}

bool starts_with(const std::string& text, std::string_view prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

bool ends_with(const std::string& text, std::string_view suffix) {
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::size_t last_separator(const std::string& path, paths::PathStyle style) {
    // Runs one ahead of the index it looks at, because an unsigned counter could not go below zero
    // to end the loop.
    for (std::size_t i = path.size(); i > 0; --i)
        if (paths::is_separator(path[i - 1], style)) return i - 1;
    return std::string::npos;
}

// Works on the text alone and never asks the disk: "/a/b" gives "/a", while "/a" and a bare name
// both give an empty string.
std::string parent_text(const std::string& path, paths::PathStyle style) {
    const std::size_t at = last_separator(path, style);
    return at == std::string::npos ? std::string() : path.substr(0, at);
}

std::string name_text(const std::string& path, paths::PathStyle style) {
    const std::size_t at = last_separator(path, style);
    return at == std::string::npos ? path : path.substr(at + 1);
}

bool is_absolute(const std::string& path, paths::PathStyle style) {
    if (!path.empty() && paths::is_separator(path[0], style)) return true;
    // On Windows a colon in second place, as in "C:", is enough to count as absolute.
    return style == paths::PathStyle::Windows && path.size() >= 2 && path[1] == ':';
}

// The files below `dir` whose folded name starts with `prefix` and ends with
// `suffix`.
std::vector<std::string> files_below(const std::string& dir, std::string_view prefix, std::string_view suffix,
                                     paths::PathStyle style) {
    // The pattern is folded like the names it meets: Amp's "T-" becomes "t-" on Windows and would
    // match nothing there if left as written.
    const std::string start = name_key(std::string(prefix), style);
    const std::string end = name_key(std::string(suffix), style);
    return paths::list_files_below(
        dir,
        [start, end, style](const std::string& name) {
            const std::string key = name_key(name, style);
            // The length test keeps prefix and suffix from sharing characters, so a name must hold
            // both in full, one after the other.
            return key.size() >= start.size() + end.size() && starts_with(key, start) && ends_with(key, end);
        },
        style);
}

bool same_path(const std::string& a, const std::string& b, paths::PathStyle style) {
    return paths::path_identity(a, style) == paths::path_identity(b, style);
}

// The files whose parent folder is `dir` itself.
std::vector<std::string> directly_in(const std::string& dir, std::vector<std::string> files,
                                     paths::PathStyle style) {
    // The listing descends into subfolders, so this cuts it back to one level. The wanted identity
    // is worked out once, and the files are moved out of the by-value argument in their listed
    // order.
    std::vector<std::string> out;
    const std::string wanted = paths::path_identity(dir, style);
    for (auto& file : files) {
        if (paths::path_identity(parent_text(file, style), style) == wanted) out.push_back(std::move(file));
    }
    return out;
}

void append(std::vector<std::string>& out, std::vector<std::string> more) {
    out.insert(out.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

// The folders where a project may keep its own store: the home folder, then
// the working directories of indexed sessions.
std::vector<std::string> project_folders(const Roots& roots) {
    // Home may also be among the indexed working directories, which is why the callers remove
    // duplicates from what they find.
    std::vector<std::string> dirs{roots.home};
    dirs.insert(dirs.end(), roots.project_dirs.begin(), roots.project_dirs.end());
    return dirs;
}

// For agents that keep everything in one dot folder under home, which a variable of their own can
// place elsewhere.
std::string home_dot(const Roots& roots, const char* variable, const char* folder) {
    return env_or(roots, variable, paths::join_path(roots.home, {folder}));
}

// VS Code and the editors built on it keep an extension's data in
// <user folder>/globalStorage/<extension id>.
std::vector<std::string> vscode_user_dirs(const Roots& roots, paths::PathStyle style) {
    std::vector<std::string> users;
    // The macOS, XDG and Windows places are all put forward without asking which system this is;
    // extension_task_files then passes over those that do not exist. The XDG folder is often
    // ~/.config itself, so the same folder can turn up twice before duplicates are removed.
    for (const char* app : {"Code", "Code - Insiders", "VSCodium", "Cursor"}) {
        users.push_back(paths::join_path(roots.home, {"Library", "Application Support", app, "User"}));
        users.push_back(paths::join_path(roots.xdg_config, {app, "User"}));
        users.push_back(paths::join_path(roots.home, {".config", app, "User"}));
        for (const auto& root : roots.appdata) users.push_back(paths::join_path(root, {app, "User"}));
    }
    paths::remove_duplicate_paths(users, style);
    return users;
}

// Every tasks/<id>/api_conversation_history.json of one extension.
std::vector<std::string> extension_task_files(const Roots& roots, const char* extension,
                                              paths::PathStyle style) {
    std::vector<std::string> files;
    for (const auto& user : vscode_user_dirs(roots, style)) {
        const std::string tasks = paths::join_path(user, {"globalStorage", extension, "tasks"});
        if (!paths::path_exists(tasks)) continue;
        append(files, paths::list_named_below(tasks, "api_conversation_history.json", style));
    }
    paths::remove_duplicate_paths(files, style);
    return files;
}

// A path that is no regular file, cannot be read or does not parse all give nullopt. The caller
// cannot tell these apart and simply goes on without the list.
std::optional<json::Json> read_small_json(const std::string& path) {
    if (!paths::is_regular_file_following_links(path)) return std::nullopt;
    int error = 0;
    std::optional<std::string> text = paths::read_whole_file(path, error);
    if (!text) return std::nullopt;
    return json::try_parse_json(*text);
}

// tmp/<project>/logs.json and checkpoint-<tag>.json, by lower-cased name.
bool is_older_gemini_file(const std::string& key) {
    // Expects a name that has been through name_key. No dash is asked for after "checkpoint", so
    // plain "checkpoint.json" counts as well.
    return key == "logs.json" || (starts_with(key, "checkpoint") && ends_with(key, ".json"));
}

// This store path and the two after it are shared by the listing functions and
// folders_holding_project_stores, and project_of_store takes the same names apart again. A changed
// name has to change there too, or a store is listed that no project can be found for.
std::string crush_project_store(const std::string& dir) {
    return paths::join_path(dir, {".crush", "crush.db"});
}
std::string opencode_project_store(const std::string& dir) {
    return paths::join_path(dir, {".opencode", "opencode.db"});
}
std::string aider_project_store(const std::string& dir) {
    return paths::join_path(dir, {".aider.chat.history.md"});
}

// True when `store` exists and stays inside `dir` once every symbolic link
// on the way is resolved: a project's ".crush" or history file that links
// elsewhere would make a project folder read a store that is not its own
// (another user's project, a file anywhere on the disk).
bool project_store_inside(const std::string& dir, const std::string& store) {
    if (!paths::path_exists(store)) return false;
    std::error_code error;
    // The folder is resolved as well as the store: a project reached through a link would
    // otherwise never be a prefix of its own files. The error_code overloads turn a failed lookup
    // into a plain false instead of an exception.
    const std::filesystem::path folder = std::filesystem::canonical(dir, error);
    if (error) return false;
    const std::filesystem::path resolved = std::filesystem::canonical(store, error);
    if (error) return false;
    // Compares whole path components, not characters, so "/w/app" does not count as holding
    // "/w/app2/x". If the store in "/w/app" links to "/w/other/.crush/crush.db", the walk stops at
    // "app" against "other", the folder is not used up, and the answer is false. The store must
    // also have a component left over, so the folder itself does not pass. Both ends are given
    // because either path may run out first.
    const auto [end, inner] = std::mismatch(folder.begin(), folder.end(), resolved.begin(), resolved.end());
    return end == folder.end() && inner != resolved.end();
}

}  // namespace

// Gives "/w/app" for "/w/app/.crush/crush.db", two levels up, and for
// "/w/app/.aider.chat.history.md", one level up. The database names count only inside their own
// dot folder: a crush.db in a data folder of another name gives an empty string, which means no
// project is known.
std::string project_of_store(const std::string& path) {
    const std::string folder = parent_folder(path);
    const std::string name = paths::cwd_folder_name(path);
    if (name == ".aider.chat.history.md") return folder;
    const std::string store_folder = paths::cwd_folder_name(folder);
    if ((name == "crush.db" && store_folder == ".crush") ||
        (name == "opencode.db" && store_folder == ".opencode"))
        return parent_folder(folder);
    return {};
}

std::vector<std::string> folders_holding_project_stores(const std::vector<std::string>& dirs) {
    std::vector<std::string> out;
    for (const auto& dir : dirs) {
        std::error_code error;
        // With an error_code, a folder that is gone or cannot be looked at is skipped instead of
        // ending the whole scan with an exception.
        if (!std::filesystem::is_directory(dir, error)) continue;
        // One store is enough, so a folder holding several is still added once for each time it is
        // passed in, in the caller's spelling and order.
        if (project_store_inside(dir, crush_project_store(dir)) ||
            project_store_inside(dir, opencode_project_store(dir)) ||
            project_store_inside(dir, aider_project_store(dir)))
            out.push_back(dir);
    }
    return out;
}

std::vector<std::string> amp_thread_paths(const Roots& roots, paths::PathStyle style) {
    std::vector<std::string> files;
    for (const auto& dir : data_dirs(roots, "amp", style)) {
        const std::string threads = paths::join_path(dir, {"threads"});
        // Only files lying in threads itself count; a matching name in a deeper folder is dropped.
        append(files, directly_in(threads, files_below(threads, "T-", ".json", style), style));
    }
    paths::remove_duplicate_paths(files, style);
    return files;
}

std::vector<std::string> copilot_paths(const Roots& roots, paths::PathStyle style) {
    const std::string root = home_dot(roots, "COPILOT_HOME", ".copilot");
    // session-state/<id>/events.jsonl only: a session's files/ folder holds
    // the user's own files, whatever their names.
    const std::string sessions = paths::join_path(root, {"session-state"});
    std::vector<std::string> files;
    // Two steps up from the file must be session-state: "session-state/7/events.jsonl" passes,
    // while "session-state/7/files/events.jsonl" leads to "session-state/7" and is dropped.
    for (auto& file : paths::list_named_below(sessions, "events.jsonl", style))
        if (same_path(parent_text(parent_text(file, style), style), sessions, style))
            files.push_back(std::move(file));
    // The older layout has one .json file per session in the folder itself, so here one step up is
    // the test.
    const std::string legacy = paths::join_path(root, {"history-session-state"});
    append(files, directly_in(legacy, files_below(legacy, "", ".json", style), style));
    return files;
}

std::vector<std::string> gemini_paths(const Roots& roots, paths::PathStyle style) {
    // The variable stands in for the home folder, not for .gemini, so ".gemini/tmp" is still added
    // below it.
    const std::string base = paths::env_value(roots.env, "GEMINI_CLI_HOME").value_or(roots.home);
    const std::string tmp = paths::join_path(base, {".gemini", "tmp"});
    // Session files sit in tmp/<project>/chats.
    std::vector<std::string> files = paths::list_files_below(
        tmp,
        [style](const std::string& name) {
            // A first sieve by name alone, wide enough for both layouts; the loop after it decides
            // by the folder each file lies in.
            const std::string key = name_key(name, style);
            return ends_with(key, ".jsonl") || (starts_with(key, "session-") && ends_with(key, ".json")) ||
                   is_older_gemini_file(key);
        },
        style);
    std::vector<std::string> out;
    for (auto& file : files) {
        const std::string folder = parent_text(file, style);
        // A sub-agent's files, one folder deeper, are the agent talking to
        // itself and stay out.
        if (name_key(name_text(folder, style), style) == "chats" &&
            !is_older_gemini_file(name_key(name_text(file, style), style)))
            out.push_back(std::move(file));
        // An older store's prompt log and saved chats sit in tmp/<project>.
        else if (is_older_gemini_file(name_key(name_text(file, style), style)) &&
                 same_path(parent_text(folder, style), tmp, style))
            out.push_back(std::move(file));
    }
    return out;
}

std::vector<std::string> qwen_paths(const Roots& roots, paths::PathStyle style) {
    // projects/<cwd slug>/chats/<id>.jsonl
    const std::string projects = paths::join_path(home_dot(roots, "QWEN_RUNTIME_DIR", ".qwen"), {"projects"});
    std::vector<std::string> out;
    for (auto& file : paths::list_jsonl_below(projects, style)) {
        const std::string chats = parent_text(file, style);
        // Both the folder name and the depth are tested, so a chats folder further down in the
        // tree does not count.
        if (name_key(name_text(chats, style), style) == "chats" &&
            same_path(parent_text(parent_text(chats, style), style), projects, style))
            out.push_back(std::move(file));
    }
    return out;
}

std::vector<std::string> kimi_paths(const Roots& roots, paths::PathStyle style) {
    // sessions/<md5 of the folder>/<id>/context.jsonl; a sub-agent's, deeper
    // in subagents/, is the agent talking to itself and stays out.
    const std::string sessions = paths::join_path(home_dot(roots, "KIMI_SHARE_DIR", ".kimi"), {"sessions"});
    std::vector<std::string> out;
    for (auto& file : paths::list_named_below(sessions, "context.jsonl", style)) {
        const std::string session = parent_text(file, style);
        // For "sessions/h/id/context.jsonl" two steps up from the session folder is sessions. For
        // "sessions/h/id/subagents/x/context.jsonl" it is "sessions/h/id", so that file is
        // dropped.
        if (same_path(parent_text(parent_text(session, style), style), sessions, style))
            out.push_back(std::move(file));
    }
    return out;
}

// Crush keeps one database per project; its list of projects names each
// project's data folder (relative ones are taken from the project's path).
std::vector<std::string> crush_paths(const Roots& roots, paths::PathStyle style) {
    std::vector<std::string> lists;
    // The variable adds a place to look and does not replace the usual data folders.
    if (auto global = paths::env_value(roots.env, "CRUSH_GLOBAL_DATA")) lists.push_back(*global);
    for (auto& dir : data_dirs(roots, "crush", style)) lists.push_back(std::move(dir));
    paths::remove_duplicate_paths(lists, style);
    std::vector<std::string> files;
    for (const auto& dir : lists) {
        auto list = read_small_json(paths::join_path(dir, {"projects.json"}));
        // A missing or malformed list passes over this folder only; the other lists and the
        // project folders are still read.
        if (!list || !list->is_object()) continue;
        const json::Json* projects = list->find("projects");
        if (projects == nullptr || !projects->is_array()) continue;
        for (const json::Json& project : projects->items) {
            if (!project.is_object()) continue;
            const json::Json* path = project.find("path");
            const json::Json* data_dir = project.find("data_dir");
            std::string folder;
            // A data_dir that is a non-empty string wins over the default. With path "/w/app", a
            // data_dir of "store" gives "/w/app/store/crush.db", an absolute one is taken as it
            // is, and without one the result is "/w/app/.crush/crush.db". An entry with neither is
            // skipped.
            if (data_dir != nullptr && data_dir->is_string() && !data_dir->text.empty()) {
                folder = data_dir->text;
                if (!is_absolute(folder, style) && path != nullptr && path->is_string())
                    folder = paths::join_path(path->text, folder);
            } else if (path != nullptr && path->is_string() && !path->text.empty()) {
                folder = paths::join_path(path->text, {".crush"});
            }
            if (folder.empty()) continue;
            const std::string db = paths::join_path(folder, {"crush.db"});
            if (paths::path_exists(db)) files.push_back(db);
        }
    }
    // Projects Crush does not list (a store copied in, a list that was reset).
    for (const auto& dir : project_folders(roots)) {
        const std::string db = crush_project_store(dir);
        if (project_store_inside(dir, db)) files.push_back(db);
    }
    // A project that is both listed by Crush and among the project folders yields the same
    // database twice.
    paths::remove_duplicate_paths(files, style);
    return files;
}

// The Go OpenCode kept no list of its projects: only the project folders.
std::vector<std::string> opencode_go_paths(const Roots& roots, paths::PathStyle style) {
    std::vector<std::string> files;
    for (const auto& dir : project_folders(roots)) {
        const std::string db = opencode_project_store(dir);
        if (project_store_inside(dir, db)) files.push_back(db);
    }
    paths::remove_duplicate_paths(files, style);
    return files;
}

std::vector<std::string> goose_paths(const Roots& roots, paths::PathStyle style) {
    std::vector<std::string> dirs;
    // When set, this root replaces the usual data folders entirely; they are then not looked at.
    if (auto override_root = paths::env_value(roots.env, "GOOSE_PATH_ROOT")) {
        dirs.push_back(paths::join_path(*override_root, {"data"}));
    } else {
        dirs = data_dirs(roots, "goose", style);
        for (const auto& root : roots.appdata)
            dirs.push_back(paths::join_path(root, {"Block", "goose", "data"}));
        paths::remove_duplicate_paths(dirs, style);
    }
    std::vector<std::string> files;
    for (const auto& dir : dirs) {
        const std::string sessions = paths::join_path(dir, {"sessions"});
        const std::string db = paths::join_path(sessions, {"sessions.db"});
        // The database and the .jsonl session files can lie side by side in one folder, and both
        // are listed.
        if (paths::path_exists(db)) files.push_back(db);
        append(files, directly_in(sessions, files_below(sessions, "", ".jsonl", style), style));
    }
    paths::remove_duplicate_paths(files, style);
    return files;
}

// Kilo keeps OpenCode's tables; as for OpenCode, a database without messages
// is left out of the listing.
std::vector<std::string> kilo_paths(const Roots& roots, paths::PathStyle style) {
    std::vector<std::string> files;
    // A database named by the variable is the only one considered, even when it does not exist:
    // the usual folders are not searched instead.
    if (auto db = paths::env_value(roots.env, "KILO_DB")) {
        if (paths::path_exists(*db)) files.push_back(*db);
    } else {
        for (const auto& dir : data_dirs(roots, "kilo", style)) {
            const std::string main = paths::join_path(dir, {"kilo.db"});
            if (paths::path_exists(main)) files.push_back(main);
            // "kilo.db" lacks the dash of this prefix, so the main database is not listed a second
            // time here.
            append(files, directly_in(dir, files_below(dir, "kilo-", ".db", style), style));
        }
        paths::remove_duplicate_paths(files, style);
    }
    std::vector<std::string> out;
    for (auto& file : files)
        if (opencode_db_has_messages(file)) out.push_back(std::move(file));
    return out;
}

std::vector<std::string> cline_paths(const Roots& roots, paths::PathStyle style) {
    auto files = extension_task_files(roots, "saoudrizwan.claude-dev", style);
    const std::string cli = paths::join_path(home_dot(roots, "CLINE_DIR", ".cline"), {"data", "sessions"});
    // Unlike most listings here this one is not cut back to a single level, so message files in a
    // folder per session are found as well.
    append(files, files_below(cli, "", ".messages.json", style));
    return files;
}

std::vector<std::string> roo_paths(const Roots& roots, paths::PathStyle style) {
    return extension_task_files(roots, "rooveterinaryinc.roo-cline", style);
}

std::vector<std::string> continue_paths(const Roots& roots, paths::PathStyle style) {
    const std::string sessions =
        paths::join_path(home_dot(roots, "CONTINUE_GLOBAL_DIR", ".continue"), {"sessions"});
    std::vector<std::string> out;
    for (auto& file : directly_in(sessions, files_below(sessions, "", ".json", style), style)) {
        // sessions.json lies among the session files and matches their suffix, so it has to be
        // taken out by name.
        if (name_key(name_text(file, style), style) != "sessions.json") out.push_back(std::move(file));
    }
    return out;
}

// Aider writes its history into each project and lists none; the folders
// looked in are the home folder and the project folders.
std::vector<std::string> aider_paths(const Roots& roots, paths::PathStyle style) {
    std::vector<std::string> files;
    for (const auto& dir : project_folders(roots)) {
        const std::string file = aider_project_store(dir);
        // The link check matters here because the history is a single file in the project's top
        // folder, which could itself be a link to any text on the disk.
        if (project_store_inside(dir, file)) files.push_back(file);
    }
    paths::remove_duplicate_paths(files, style);
    return files;
}

std::vector<std::string> zed_paths(const Roots& roots, paths::PathStyle style) {
    std::vector<std::string> dirs = data_dirs(roots, "zed", style);
    // The macOS and Windows folders are spelled "Zed" with a capital, unlike the "zed" handed to
    // data_dirs, which matters where file names are case-sensitive.
    dirs.push_back(paths::join_path(roots.home, {"Library", "Application Support", "Zed"}));
    for (const auto& root : roots.appdata) dirs.push_back(paths::join_path(root, {"Zed"}));
    paths::remove_duplicate_paths(dirs, style);
    std::vector<std::string> files;
    for (const auto& dir : dirs) {
        const std::string db = paths::join_path(dir, {"threads", "threads.db"});
        if (paths::path_exists(db)) files.push_back(db);
    }
    paths::remove_duplicate_paths(files, style);
    return files;
}

}  // namespace wendlow::sources
