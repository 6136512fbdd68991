// GitHub Copilot CLI. A session is a folder session-state/<id>/ holding
// events.jsonl, one event per line, and workspace.yaml, which names the
// session, its folder and its summary (from 1.0.59 a `name:` instead, which
// wins where both are written: it is the name the user sees). Only "user.message" and
// "assistant.message" events are messages; a user message's `content` is what
// the user typed (`transformedContent` is that text wrapped in what Copilot
// added for the model, so it stays out). Sessions of versions before October
// 2025 are whole files history-session-state/<id>.json with `chatMessages`.

#include <map>
#include <vector>

#include "dates/timestamp_text.hpp"
#include "extract/jsonl_reader.hpp"
#include "extract/text_flatten.hpp"
#include "extract/value_rules.hpp"
#include "json/value_rules.hpp"
#include "paths/path_join.hpp"
#include "paths/path_parts.hpp"
#include "sources/agent_readers.hpp"
#include "sources/copilot_events.hpp"
#include "sources/json_file.hpp"
#include "sources/reader_support.hpp"
#include "sources/simple_yaml.hpp"

namespace wendlow::sources {

using json::Json;

namespace {

// Limit for titles from the workspace summary and from the first user text alike.
constexpr std::size_t TITLE_CHARS = 120;

// What is known of the session so far. Both readers fill it as they go, and each record copies the
// values that hold at that moment.
struct SessionState {
    std::string session_id;
    std::string cwd;
    std::string title;
};

// Gives an empty string for a missing key, so callers treat a missing and an empty value alike.
std::string value_of(const std::map<std::string, std::string>& values, const char* key) {
    const auto it = values.find(key);
    return it == values.end() ? std::string() : it->second;
}

// Worked out anew for each record and not stored: a record sent before the first user message may
// show the folder name, while state.title stays empty for the user text to fill.
std::string shown_title(const SessionState& state) {
    if (!state.title.empty()) return state.title;
    if (!state.cwd.empty()) return paths::cwd_folder_name(state.cwd);
    return state.session_id;
}

void read_events(const std::string& path, const models::MessageSink& sink) {
    const std::string folder = parent_folder(path);
    CopilotEventSession session;
    session.source = "copilot";
    const auto workspace = read_text_file_if_any(paths::join_path(folder, {"workspace.yaml"}));
    const auto values = workspace ? yaml_top_level_scalars(*workspace) : std::map<std::string, std::string>{};
    session.session_id = value_of(values, "id");
    if (session.session_id.empty()) session.session_id = paths::cwd_folder_name(folder);
    session.cwd = value_of(values, "cwd");
    std::string name = value_of(values, "name");
    session.title = extract::compact_text(!name.empty() ? name : value_of(values, "summary"), TITLE_CHARS);
    copilot_event_messages(path, std::move(session), sink);
}

// The older whole-file form: {sessionId, startTime, chatMessages: [{role,
// content}]}. Messages carry no time of their own; they get the session's.
void read_legacy(const std::string& path, const models::MessageSink& sink) {
    const std::string stem = paths::file_stem(path);
    // What a record needs of each message, taken as the file is read: a long
    // session's messages are never all held as values, and the session's
    // own fields, which may stand after them, are known once it is read.
    struct Taken {
        std::string role;
        std::string text;
        std::string id;
        std::int64_t index = 0;
    };
    std::vector<Taken> taken;
    std::int64_t index = 0;
    const auto take = [&](const Json& message) {
        ++index;
        if (!message.is_object()) return;
        std::string role = json::text_or(message.find("role"), "");
        if (role != "user" && role != "assistant") return;
        std::string text = extract::visible_message_text(message.find("content"));
        if (text.empty()) return;
        taken.push_back({std::move(role), std::move(text),
                         json::text_or(message.find("id"), extract::stem_line_id(stem, index)), index});
    };
    const Json document =
        read_json_file_streaming(path, "chatMessages", [&](Json&& message) { take(message); });
    SessionState state;
    state.session_id = json::text_or(document.find("sessionId"), stem);
    const std::string started = dates::timestamp_text(document.find("startTime"));
    const Json* messages = document.find("chatMessages");
    if (messages == nullptr || !messages->is_array()) return;
    for (const Json& message : messages->items) take(message);
    for (Taken& message : taken) {
        if (state.title.empty() && message.role == "user")
            state.title = extract::compact_text(message.text, TITLE_CHARS);
        models::ThreadMessage record;
        record.source = "copilot";
        record.thread_id = state.session_id;
        record.message_id = std::move(message.id);
        record.path = path;
        record.line = message.index;
        record.timestamp = started;
        record.role = std::move(message.role);
        record.title = shown_title(state);
        record.text = std::move(message.text);
        record.metadata.set("row_type", Json::string("chatMessages"));
        if (!sink(std::move(record))) return;
    }
}

}  // namespace

void copilot_event_messages(const std::string& path, CopilotEventSession given,
                            const models::MessageSink& sink) {
    const std::string stem = paths::file_stem(path);
    SessionState state{std::move(given.session_id), std::move(given.cwd), std::move(given.title)};
    const Json empty = Json::object();

    extract::read_jsonl(path, [&](std::int64_t line, Json&& row) {
        const std::string type = json::text_or(row.find("type"), "");
        const Json* data = row.find("data");
        if (data == nullptr || !data->is_object()) data = &empty;
        if (type == "session.start") {
            state.session_id = json::text_or(data->find("sessionId"), state.session_id);
            const Json* context = data->find("context");
            if (state.cwd.empty() && context != nullptr && context->is_object())
                state.cwd = json::text_or(context->find("cwd"), "");
            return true;
        }
        std::string role;
        if (type == "user.message") role = "user";
        if (type == "assistant.message") role = "assistant";
        if (role.empty()) return true;
        std::string text = extract::visible_message_text(data->find("content"));
        if (text.empty()) return true;
        if (state.title.empty() && role == "user") state.title = extract::compact_text(text, TITLE_CHARS);

        models::ThreadMessage record;
        record.source = given.source;
        record.thread_id = state.session_id;
        record.message_id = json::text_or(row.find("id"), extract::stem_line_id(stem, line));
        record.path = path;
        record.line = line;
        record.timestamp = dates::timestamp_text(row.find("timestamp"));
        record.role = std::move(role);
        record.cwd = state.cwd;
        record.title = shown_title(state);
        record.text = std::move(text);
        record.metadata.set("row_type", Json::string(type));
        return sink(std::move(record));
    });
}

// The extension picks the form: abc.json is a whole document, and other paths, such as
// events.jsonl, are read line by line.
void copilot_messages(const std::string& path, const models::MessageSink& sink) {
    if (has_extension(path, ".json")) {
        read_legacy(path, sink);
    } else {
        read_events(path, sink);
    }
}

}  // namespace wendlow::sources
