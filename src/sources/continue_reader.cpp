// Continue: sessions/<id>.json, one document rewritten whole as the session
// grows ({sessionId, title, workspaceDirectory, history: [{message: {role,
// content}}]}), and sessions/sessions.json, the list Continue shows, which
// gives each session the time it was created (milliseconds, as text).
// Messages have no time of their own: each gets its session's. The folder is
// a file:// URI. Continue titles a session with the start of a model's reply;
// one that is still "New Session" or a model's unfinished "<think>" is no
// title, and the first user message stands in.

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

}  // namespace

void continue_messages(const std::string& path, const models::MessageSink& sink) {
    const Json document = read_json_file(path);
    const std::string stem = paths::file_stem(path);
    const std::string session_id = json::text_or(document.find("sessionId"), stem);
    const Json listed = listed_session(path, session_id);
    const std::string cwd = folder_of_file_uri(json::text_or(
        json::else_value(document.find("workspaceDirectory"), listed.find("workspaceDirectory")), ""));
    std::string title = usable_title(json::text_or(document.find("title"), ""));
    if (title.empty()) title = usable_title(json::text_or(listed.find("title"), ""));
    const std::string timestamp = time_text(listed.find("dateCreated"));
    const Json* history = document.find("history");
    if (history == nullptr || !history->is_array()) return;

    if (title.empty()) {
        for (const Json& item : history->items) {
            const Json* message = item.find("message");
            if (message == nullptr || json::text_or(message->find("role"), "") != "user") continue;
            title = extract::compact_text(visible_parts_text(message->find("content")), TITLE_CHARS);
            if (!title.empty()) break;
        }
    }
    if (title.empty()) title = !cwd.empty() ? paths::cwd_folder_name(cwd) : session_id;

    std::int64_t index = 0;
    for (const Json& item : history->items) {
        ++index;
        const Json* message = item.find("message");
        if (message == nullptr || !message->is_object()) continue;
        std::string role = json::text_or(message->find("role"), "");
        if (role != "user" && role != "assistant") continue;
        std::string text = visible_parts_text(message->find("content"));
        if (text.empty()) continue;
        models::ThreadMessage record;
        record.source = "continue";
        record.thread_id = session_id;
        record.message_id = json::text_or(message->find("id"), extract::stem_line_id(stem, index));
        record.path = path;
        record.line = index;
        record.timestamp = timestamp;
        record.role = std::move(role);
        record.cwd = cwd;
        record.title = title;
        record.text = std::move(text);
        if (!sink(std::move(record))) return;
    }
}

}  // namespace wendlow::sources
