// Copilot Chat's sessions as VS Code keeps them. A request is the user's
// prompt (message.text) and the response the text of its markdown parts; the
// tool invocations, edits, thinking and references around them are not
// conversation text. A session's title is the one given to it (customTitle),
// else its first prompt; its folder is its workspace's.

#include "sources/vscode_copilot_reader.hpp"

#include <filesystem>
#include <map>
#include <system_error>

#include "dates/timestamp_text.hpp"
#include "extract/text_flatten.hpp"
#include "extract/value_rules.hpp"
#include "json/value_rules.hpp"
#include "paths/file_listing.hpp"
#include "paths/locations.hpp"
#include "paths/path_join.hpp"
#include "paths/path_parts.hpp"
#include "sources/copilot_events.hpp"
#include "sources/cursor_reader.hpp"
#include "sources/json_file.hpp"
#include "sources/reader_support.hpp"
#include "unicode/unicode.hpp"

namespace wendlow::sources {

using json::Json;

namespace {

namespace fs = std::filesystem;

constexpr std::size_t TITLE_CHARS = 120;
constexpr const char* SOURCE = "vscode-copilot";

std::string folder_key(const std::string& name, paths::PathStyle style) {
    return style == paths::PathStyle::Windows ? unicode::unicode_lower(name) : name;
}

bool is_transcript(const std::string& path) {
    const std::string folder = parent_folder(path);
    return unicode::unicode_lower(paths::cwd_folder_name(folder)) == "transcripts" &&
           unicode::unicode_lower(paths::cwd_folder_name(parent_folder(folder))) == "github.copilot-chat";
}

// The folder of the workspace a chat file belongs to (workspaceStorage/<id>),
// through the workspace.json there; "" for a chat without a folder.
std::string workspace_folder_of(const std::string& path) {
    std::string folder = parent_folder(path);
    if (is_transcript(path)) folder = parent_folder(folder);
    // cursor_workspace_folder looks beside the file it is given.
    return cursor_workspace_folder(folder);
}

std::string request_time(const Json& request, bool answered) {
    const Json* at = request.find("timestamp");
    if (!answered || at == nullptr || !at->is_number()) return dates::timestamp_text(at);
    // A response is done its elapsed time after the request.
    const Json* result = request.find("result");
    const Json* timings = result != nullptr && result->is_object() ? result->find("timings") : nullptr;
    const Json* elapsed =
        timings != nullptr && timings->is_object() ? timings->find("totalElapsed") : nullptr;
    const double spent = elapsed != nullptr && elapsed->is_number() ? elapsed->as_double().value_or(-1) : -1;
    if (!(spent >= 0)) return dates::timestamp_text(at);
    return dates::timestamp_text(Json::number_value(at->as_double().value_or(0) + spent));
}

std::string prompt_of(const Json& request) {
    const Json* message = request.find("message");
    if (message == nullptr) return {};
    if (message->is_string()) return extract::compact_text(message->text);
    if (!message->is_object()) return {};
    const Json* text = message->find("text");
    return text != nullptr && text->is_string() ? extract::compact_text(text->text) : std::string();
}

struct Chat {
    std::string path;
    std::string stem;
    std::string session_id;
    std::string cwd;
    std::string title;
};

models::ThreadMessage record_of(const Chat& chat, std::int64_t line, std::string id, std::string role,
                                std::string timestamp, std::string text, const char* row_type) {
    models::ThreadMessage record;
    record.source = SOURCE;
    record.thread_id = chat.session_id;
    record.message_id = !id.empty() ? std::move(id) : extract::stem_line_id(chat.stem, line);
    record.path = chat.path;
    record.line = line;
    record.timestamp = std::move(timestamp);
    record.role = std::move(role);
    record.cwd = chat.cwd;
    record.title = chat.title;
    record.text = std::move(text);
    record.metadata.set("row_type", Json::string(row_type));
    return record;
}

void hand_out_session(Chat& chat, const Json& session, const std::vector<Json>& requests,
                      const models::MessageSink& sink) {
    chat.session_id = json::text_or(session.find("sessionId"), chat.stem);
    const Json* custom = session.find("customTitle");
    chat.title =
        custom != nullptr && custom->is_string() ? extract::compact_text(custom->text, TITLE_CHARS) : "";
    for (const Json& request : requests) {
        if (!chat.title.empty()) break;
        if (request.is_object()) chat.title = extract::compact_text(prompt_of(request), TITLE_CHARS);
    }
    if (chat.title.empty()) chat.title = !chat.cwd.empty() ? paths::cwd_folder_name(chat.cwd) : chat.stem;

    std::int64_t index = 0;
    for (const Json& request : requests) {
        ++index;
        if (!request.is_object()) continue;
        std::string prompt = prompt_of(request);
        if (!prompt.empty() &&
            !sink(record_of(chat, 2 * index - 1, json::text_or(request.find("requestId"), ""), "user",
                            request_time(request, false), std::move(prompt), "request")))
            return;
        std::string answer = chat_response_text(request.find("response"));
        if (!answer.empty() &&
            !sink(record_of(chat, 2 * index, json::text_or(request.find("responseId"), ""), "assistant",
                            request_time(request, true), std::move(answer), "response")))
            return;
    }
}

// The user folders of VS Code and its builds as VS Code finds its own:
// $VSCODE_PORTABLE/user-data, else $VSCODE_APPDATA or the platform's folder
// (~/Library/Application Support, $XDG_CONFIG_HOME or ~/.config, %APPDATA%),
// then a remote host's VS Code server.
std::vector<std::string> user_folders(const Roots& roots, paths::PathStyle style) {
    std::vector<std::string> users;
    if (const auto portable = paths::env_value(roots.env, "VSCODE_PORTABLE"); portable && !portable->empty())
        users.push_back(paths::join_path(*portable, {"user-data", "User"}));
    const auto appdata = paths::env_value(roots.env, "VSCODE_APPDATA");
    for (const char* app : {"Code", "Code - Insiders", "VSCodium"}) {
        if (appdata && !appdata->empty()) users.push_back(paths::join_path(*appdata, {app, "User"}));
        users.push_back(paths::join_path(roots.home, {"Library", "Application Support", app, "User"}));
        users.push_back(paths::join_path(roots.xdg_config, {app, "User"}));
        users.push_back(paths::join_path(roots.home, {".config", app, "User"}));
        for (const auto& root : roots.appdata) users.push_back(paths::join_path(root, {app, "User"}));
    }
    for (const char* server : {".vscode-server", ".vscode-server-insiders"})
        users.push_back(paths::join_path(roots.home, {server, "data", "User"}));
    paths::remove_duplicate_paths(users, style);
    return users;
}

bool ends_with(const std::string& text, std::string_view suffix) {
    return text.size() > suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The files directly in `dir` named <id>.json or <id>.jsonl, by id; the
// .jsonl, the newer form, where both are there.
std::map<std::string, std::string> chat_files_in(const std::string& dir, bool jsonl_only,
                                                 paths::PathStyle style) {
    std::map<std::string, std::string> chats;
    std::error_code error;
    fs::directory_iterator entry(dir, error);
    if (error) return chats;
    for (; entry != fs::directory_iterator(); entry.increment(error)) {
        if (error) break;
        std::error_code type_error;
        if (entry->is_directory(type_error)) continue;
        const std::string name = entry->path().filename().string();
        const std::string key = folder_key(name, style);
        const std::string file = paths::join_path(dir, name);
        if (ends_with(key, ".jsonl")) {
            chats[paths::file_stem(name, style)] = file;
        } else if (!jsonl_only && ends_with(key, ".json")) {
            chats.emplace(paths::file_stem(name, style), file);
        }
    }
    return chats;
}

void append_chats(std::vector<std::string>& files, std::map<std::string, std::string>&& chats) {
    for (auto& [id, file] : chats) files.push_back(std::move(file));
}

}  // namespace

void vscode_copilot_messages(const std::string& path, const models::MessageSink& sink) {
    Chat chat;
    chat.path = path;
    chat.stem = paths::file_stem(path);
    chat.cwd = workspace_folder_of(path);
    if (is_transcript(path)) {
        copilot_event_messages(path, CopilotEventSession{SOURCE, chat.stem, chat.cwd, ""}, sink);
        return;
    }
    Json session = Json::object();
    std::vector<Json> requests;
    if (has_extension(path, ".jsonl")) {
        session = replay_chat_log(path);
    } else {
        session = read_chat_document(path, requests);
    }
    Json* listed = session.find("requests");
    // A chat whose requests are no list, as a whole document or after its
    // change log is replayed: reading it as one with no turns would drop what
    // the index holds of it without a word.
    if (listed != nullptr && !listed->is_array())
        throw models::ReadError("cannot read " + path + ": its requests are not a list");
    if (listed != nullptr && listed->is_array())
        for (Json& request : listed->items) requests.push_back(std::move(request));
    hand_out_session(chat, session, requests, sink);
}

}  // namespace wendlow::sources

namespace wendlow::sources {

void read_vscode_copilot(const std::string&, const std::string& path, const models::MessageSink& sink) {
    vscode_copilot_messages(path, sink);
}

std::vector<std::string> vscode_copilot_paths(const Roots& roots, paths::PathStyle style) {
    std::vector<std::string> files;
    for (const std::string& user : user_folders(roots, style)) {
        if (!paths::path_exists(user)) continue;
        const std::string storage = paths::join_path(user, {"workspaceStorage"});
        std::error_code error;
        fs::directory_iterator workspace(storage, error);
        for (; !error && workspace != fs::directory_iterator(); workspace.increment(error)) {
            std::error_code type_error;
            if (!workspace->is_directory(type_error)) continue;
            const std::string folder = paths::join_path(storage, workspace->path().filename().string());
            auto chats = chat_files_in(paths::join_path(folder, {"chatSessions"}), false, style);
            // The extension's folder bears its id as published; only a folder
            // of another case is looked for when that one is missing.
            std::string extension = paths::join_path(folder, {"GitHub.copilot-chat"});
            if (!paths::path_exists(extension)) extension = paths::join_path(folder, {"github.copilot-chat"});
            auto transcripts = chat_files_in(paths::join_path(extension, {"transcripts"}), true, style);
            for (auto& [id, file] : transcripts) chats.emplace(id, std::move(file));
            append_chats(files, std::move(chats));
        }
        append_chats(
            files, chat_files_in(paths::join_path(user, {"globalStorage", "emptyWindowChatSessions"}), false,
                                 style));
    }
    paths::sort_paths(files, style);
    return files;
}

}  // namespace wendlow::sources
