#include "sources/openhands_reader.hpp"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "extract/text_flatten.hpp"
#include "json/value_rules.hpp"
#include "paths/file_listing.hpp"
#include "paths/path_join.hpp"
#include "paths/path_parts.hpp"
#include "sources/folder_entries.hpp"
#include "sources/json_file.hpp"
#include "sources/naive_time.hpp"
#include "sources/reader_support.hpp"

namespace wendlow::sources {

using json::Json;

namespace {

constexpr std::size_t TITLE_CHARS = 120;

std::string string_member(const Json* object, std::string_view name) {
    if (object == nullptr || !object->is_object()) return {};
    const Json* value = object->find(name);
    return value != nullptr && value->is_string() ? value->text : std::string();
}

// Actions whose text is no conversation: the system prompt, the agent's
// private thinking, the memory look-up of the user's own words, state changes.
bool is_silent_action(const std::string& action) {
    return action == "system" || action == "think" || action == "recall" || action == "change_agent_state";
}

struct EventFile {
    std::uint64_t number = 0;
    std::string path;
};

// events/<n>.json in the order of n; other names are not events.
std::vector<EventFile> event_files(const std::string& folder) {
    std::vector<EventFile> files;
    for (FolderEntry& entry : folder_entries(folder)) {
        if (entry.is_folder || !entry.name.ends_with(".json")) continue;
        const std::string_view digits(entry.name.data(), entry.name.size() - 5);
        if (digits.empty() || digits.size() > 18) continue;
        if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
        std::uint64_t number = 0;
        for (const char c : digits) number = number * 10 + static_cast<std::uint64_t>(c - '0');
        files.push_back({number, std::move(entry.path)});
    }
    std::sort(files.begin(), files.end(),
              [](const EventFile& a, const EventFile& b) { return a.number < b.number; });
    return files;
}

}  // namespace

std::optional<OpenHandsTurn> openhands_event_turn(const Json& event) {
    if (!event.is_object()) return std::nullopt;
    const std::string action = string_member(&event, "action");
    if (action.empty() || is_silent_action(action)) return std::nullopt;
    const std::string source = string_member(&event, "source");
    const Json* args = event.find("args");
    if (args != nullptr && !args->is_object()) args = nullptr;
    const auto said = [&](const char* key) {
        return extract::visible_message_text(args != nullptr ? args->find(key) : nullptr);
    };
    OpenHandsTurn turn;
    if (source == "user") {
        if (action != "message") return std::nullopt;
        turn = {"user", said("content")};
    } else if (source == "agent") {
        if (action == "message") {
            turn = {"assistant", said("content")};
        } else if (action == "finish") {
            turn = {"assistant", said("final_thought")};
            if (turn.text.empty()) turn.text = said("thought");
        } else {
            turn = {"assistant", said("thought")};
        }
    } else {
        return std::nullopt;
    }
    if (turn.text.empty()) return std::nullopt;
    return turn;
}

void openhands_messages(const std::string& events_folder, const models::MessageSink& sink) {
    const std::string session_folder = parent_folder(events_folder);
    const std::optional<Json> metadata =
        read_json_file_if_any(paths::join_path(session_folder, {"metadata.json"}));
    const Json* meta = metadata && metadata->is_object() ? &*metadata : nullptr;
    std::string session_id = string_member(meta, "conversation_id");
    if (session_id.empty()) session_id = paths::file_stem(session_folder);
    std::string title = extract::compact_text(string_member(meta, "title"), TITLE_CHARS);

    const std::vector<EventFile> files = event_files(events_folder);
    if (title.empty()) {
        // Untitled: the first thing the user asked, read up to it.
        for (const EventFile& file : files) {
            const std::optional<OpenHandsTurn> turn = openhands_event_turn(read_json_file(file.path));
            if (!turn || turn->role != "user") continue;
            title = extract::compact_text(turn->text, TITLE_CHARS);
            break;
        }
        if (title.empty()) title = session_id;
    }
    for (const EventFile& file : files) {
        const Json event = read_json_file(file.path);
        std::optional<OpenHandsTurn> turn = openhands_event_turn(event);
        if (!turn) continue;
        models::ThreadMessage message;
        message.source = "openhands";
        message.thread_id = session_id;
        message.message_id = std::to_string(file.number);
        message.path = events_folder;
        message.line = static_cast<std::int64_t>(file.number);
        message.timestamp = utc_wall_time_text(string_member(&event, "timestamp"));
        message.role = std::move(turn->role);
        message.title = title;
        message.text = std::move(turn->text);
        if (!sink(std::move(message))) return;
    }
}

void read_openhands(const std::string&, const std::string& path, const models::MessageSink& sink) {
    openhands_messages(path, sink);
}

std::vector<std::string> openhands_paths(const Roots& roots, paths::PathStyle style) {
    std::string store = paths::env_value(roots.env, "FILE_STORE_PATH").value_or("");
    if (store == "~") store = roots.home;
    if (store.starts_with("~/") || store.starts_with("~\\"))
        store = paths::join_path(roots.home, store.substr(2));
    if (store.empty()) store = paths::join_path(roots.home, {".openhands"});
    std::vector<std::string> folders;
    for (const FolderEntry& entry : folder_entries(paths::join_path(store, {"sessions"}))) {
        if (!entry.is_folder) continue;
        std::string events = paths::join_path(entry.path, {"events"});
        if (paths::path_exists(events)) folders.push_back(std::move(events));
    }
    paths::sort_paths(folders, style);
    return folders;
}

}  // namespace wendlow::sources
