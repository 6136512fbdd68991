// Continue: sessions/<id>.json, one document rewritten whole as the session
// grows ({sessionId, title, workspaceDirectory, history: [{message: {role,
// content}}]}), and sessions/sessions.json, the list Continue shows, which
// gives each session the time it was created (milliseconds, as text).
// Messages have no time of their own: each gets its session's. The folder is
// a file:// URI. Continue titles a session with the start of a model's reply;
// one that is still "New Session" or a model's unfinished "<think>" is no
// title, and the first user message stands in.

#include <vector>

#include "dates/timestamp_text.hpp"
#include "extract/text_flatten.hpp"
#include "extract/value_rules.hpp"
#include "json/value_rules.hpp"
#include "paths/path_join.hpp"
#include "paths/path_parts.hpp"
#include "sources/agent_readers.hpp"
#include "sources/json_file.hpp"
#include "sources/part_text.hpp"
#include "sources/reader_support.hpp"

namespace wendlow::sources {

using json::Json;

namespace {

constexpr std::size_t TITLE_CHARS = 120;

std::string usable_title(const std::string& title) {
    const std::string compact = extract::compact_text(title, TITLE_CHARS);
    if (compact == "New Session" || compact.starts_with("<think>")) return {};
    return compact;
}

// The session's entry in sessions.json, or null.
Json listed_session(const std::string& path, const std::string& session_id) {
    const auto list = read_json_file_if_any(paths::join_path(parent_folder(path), {"sessions.json"}));
    if (!list || !list->is_array()) return Json::null();
    for (const Json& entry : list->items)
        if (entry.is_object() && json::text_or(entry.find("sessionId"), "") == session_id) return entry;
    return Json::null();
}

// One message, kept only as far as its record needs it: the session's id,
// folder and title may stand after its history, which is read one message
// at a time so that a long session is never held as JSON values.
struct Turn {
    std::int64_t index = 0;
    std::string role;
    std::string text;
    std::string message_id;
};

void take_turn(const Json& item, std::int64_t index, const std::string& stem, std::vector<Turn>& turns) {
    const Json* message = item.find("message");
    if (message == nullptr || !message->is_object()) return;
    std::string role = json::text_or(message->find("role"), "");
    if (role != "user" && role != "assistant") return;
    std::string text = visible_parts_text(message->find("content"));
    if (text.empty()) return;
    turns.push_back({index, std::move(role), std::move(text),
                     json::text_or(message->find("id"), extract::stem_line_id(stem, index))});
}

}  // namespace

void continue_messages(const std::string& path, const models::MessageSink& sink) {
    const std::string stem = paths::file_stem(path);
    std::vector<Turn> turns;
    std::int64_t index = 0;
    const Json document = read_json_file_streaming(
        path, "history", [&](Json&& item) { take_turn(item, ++index, stem, turns); });
    const std::string session_id = json::text_or(document.find("sessionId"), stem);
    const Json listed = listed_session(path, session_id);
    const std::string cwd = folder_of_file_uri(json::text_or(
        json::else_value(document.find("workspaceDirectory"), listed.find("workspaceDirectory")), ""));
    std::string title = usable_title(json::text_or(document.find("title"), ""));
    if (title.empty()) title = usable_title(json::text_or(listed.find("title"), ""));
    const std::string timestamp = time_text(listed.find("dateCreated"));
    const Json* history = document.find("history");
    if (history == nullptr || !history->is_array()) return;
    for (const Json& item : history->items) take_turn(item, ++index, stem, turns);

    if (title.empty()) {
        for (const Turn& turn : turns) {
            if (turn.role != "user") continue;
            title = extract::compact_text(turn.text, TITLE_CHARS);
            if (!title.empty()) break;
        }
    }
    if (title.empty()) title = !cwd.empty() ? paths::cwd_folder_name(cwd) : session_id;

    for (Turn& turn : turns) {
        models::ThreadMessage record;
        record.source = "continue";
        record.thread_id = session_id;
        record.message_id = std::move(turn.message_id);
        record.path = path;
        record.line = turn.index;
        record.timestamp = timestamp;
        record.role = std::move(turn.role);
        record.cwd = cwd;
        record.title = title;
        record.text = std::move(turn.text);
        if (!sink(std::move(record))) return;
    }
}

}  // namespace wendlow::sources
