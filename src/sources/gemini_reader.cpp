// Gemini CLI. Since April 2026 a session file tmp/<project>/chats/
// session-*.jsonl is a log of operations rather than of messages: a header
// line, message lines, {"$set": {...}} updates and {"$rewindTo": id}. A message
// appended again under its id (as its tool results and token counts arrive)
// replaces the earlier copy where it stood; a "$set" of `messages` replaces
// every message; "$rewindTo" drops that message and every later one. So the
// whole file is resolved before any record is handed out, and the records are
// what the file finally says. The older form, session-*.json, is one document
// rewritten in place. Neither names the project folder: Gemini's projects.json
// maps folders to the <project> names, and tmp/<project>/.project_root holds it.
// A sub-agent's log (kind "subagent", in chats/<parent session id>/) is the
// agent talking to itself, with prompts the user never wrote: it gives nothing.

#include <unordered_map>
#include <vector>

#include "dates/timestamp_text.hpp"
#include "extract/jsonl_reader.hpp"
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

// One message as the log last left it; only what a record needs is kept.
struct GeminiMessage {
    std::string id;
    std::string role;  // "" for info, error and warning lines
    std::string text;
    std::string timestamp;
    std::int64_t line = 0;
    // Position within a "$set" of messages (from 1), which all share its line:
    // it keeps apart the fallback ids of messages that carry no id.
    std::int64_t part = 0;
};

struct GeminiSession {
    std::string session_id;
    std::string summary;
    std::vector<GeminiMessage> messages;
    std::unordered_map<std::string, std::size_t> position;  // message id -> index
};

// A line with a message `type` is a message; "user" and "gemini" are the
// conversation, the other types Gemini's own notes.
GeminiMessage message_of(const Json& row, std::int64_t line) {
    GeminiMessage message;
    message.id = json::text_or(row.find("id"), "");
    const std::string type = json::text_or(row.find("type"), "");
    if (type == "user") message.role = "user";
    if (type == "gemini") message.role = "assistant";
    if (!message.role.empty()) {
        // What the user saw of their own prompt, when Gemini kept it apart.
        const Json* shown = json::else_value(row.find("displayContent"), row.find("content"));
        message.text = visible_parts_text(shown);
    }
    message.timestamp = dates::timestamp_text(row.find("timestamp"));
    message.line = line;
    return message;
}

void reindex(GeminiSession& session) {
    session.position.clear();
    for (std::size_t i = 0; i < session.messages.size(); ++i)
        if (!session.messages[i].id.empty()) session.position[session.messages[i].id] = i;
}

void add_message(GeminiSession& session, GeminiMessage message) {
    if (!message.id.empty()) {
        const auto found = session.position.find(message.id);
        if (found != session.position.end()) {
            session.messages[found->second] = std::move(message);
            return;
        }
        session.position[message.id] = session.messages.size();
    }
    session.messages.push_back(std::move(message));
}

void replace_messages(GeminiSession& session, const Json& messages, std::int64_t line) {
    session.messages.clear();
    session.position.clear();
    std::int64_t part = 0;
    for (const Json& row : messages.items) {
        ++part;
        if (!row.is_object()) continue;
        GeminiMessage message = message_of(row, line);
        message.part = part;
        add_message(session, std::move(message));
    }
}

void apply_operation(GeminiSession& session, const Json& row, std::int64_t line) {
    if (const Json* set = row.find("$set")) {
        if (!set->is_object()) return;
        if (const Json* messages = set->find("messages"); messages != nullptr && messages->is_array())
            replace_messages(session, *messages, line);
        if (const Json* summary = set->find("summary"))
            session.summary = json::text_or(summary, session.summary);
        return;
    }
    if (const Json* rewind = row.find("$rewindTo")) {
        const auto found = session.position.find(json::text_or(rewind, ""));
        if (found == session.position.end()) return;
        session.messages.resize(found->second);
        reindex(session);
        return;
    }
    if (row.contains("type")) {
        add_message(session, message_of(row, line));
        return;
    }
    // The header.
    session.session_id = json::text_or(row.find("sessionId"), session.session_id);
    session.summary = json::text_or(row.find("summary"), session.summary);
}

// The folder tmp/<project> that holds the chats folder of `path`.
std::string project_folder(const std::string& path) {
    std::string folder = parent_folder(path);
    for (int depth = 0; depth < 2 && !folder.empty(); ++depth) {
        if (paths::cwd_folder_name(folder) == "chats") return parent_folder(folder);
        folder = parent_folder(folder);
    }
    return {};
}

std::string trimmed(std::string text) {
    const auto end = text.find_last_not_of(" \t\r\n");
    text.erase(end == std::string::npos ? 0 : end + 1);
    const auto begin = text.find_first_not_of(" \t\r\n");
    return begin == std::string::npos ? std::string() : text.substr(begin);
}

// The project folder of a session: tmp/<project>/.project_root, else the
// folder that ~/.gemini/projects.json maps to <project>.
std::string project_root(const std::string& path) {
    const std::string project = project_folder(path);
    if (project.empty()) return {};
    if (auto root = read_text_file_if_any(paths::join_path(project, {".project_root"}))) {
        std::string cwd = trimmed(std::move(*root));
        if (!cwd.empty()) return cwd;
    }
    const std::string slug = paths::cwd_folder_name(project);
    const std::string gemini = parent_folder(parent_folder(project));
    const auto registry = read_json_file_if_any(paths::join_path(gemini, {"projects.json"}));
    if (!registry) return {};
    const Json* projects = registry->find("projects");
    if (projects == nullptr || !projects->is_object()) return {};
    for (const auto& [folder, name] : projects->members)
        if (name.is_string() && name.text == slug) return folder;
    return {};
}

void hand_out(const std::string& path, const GeminiSession& session, const models::MessageSink& sink) {
    const std::string stem = paths::file_stem(path);
    const std::string cwd = project_root(path);
    std::string title = extract::compact_text(session.summary, TITLE_CHARS);
    for (const GeminiMessage& message : session.messages) {
        if (!title.empty()) break;
        if (message.role == "user" && !message.text.empty())
            title = extract::compact_text(message.text, TITLE_CHARS);
    }
    if (title.empty()) title = !cwd.empty() ? paths::cwd_folder_name(cwd) : session.session_id;
    for (const GeminiMessage& message : session.messages) {
        if (message.role.empty() || message.text.empty()) continue;
        models::ThreadMessage record;
        record.source = "gemini";
        record.thread_id = session.session_id;
        record.message_id = !message.id.empty() ? message.id : extract::stem_line_id(stem, message.line);
        if (message.id.empty() && message.part > 0) record.message_id += "." + std::to_string(message.part);
        record.path = path;
        record.line = message.line;
        record.timestamp = message.timestamp;
        record.role = message.role;
        record.cwd = cwd;
        record.title = title;
        record.text = message.text;
        if (!sink(std::move(record))) return;
    }
}

}  // namespace

void gemini_messages(const std::string& path, const models::MessageSink& sink) {
    GeminiSession session;
    session.session_id = paths::file_stem(path);
    if (has_extension(path, ".json")) {
        const Json document = read_json_file(path);
        session.session_id = json::text_or(document.find("sessionId"), session.session_id);
        session.summary = json::text_or(document.find("summary"), "");
        if (const Json* messages = document.find("messages"); messages != nullptr && messages->is_array()) {
            std::int64_t index = 0;
            for (const Json& row : messages->items) {
                ++index;
                if (row.is_object()) add_message(session, message_of(row, index));
            }
        }
    } else {
        bool subagent = false;
        extract::read_jsonl(path, [&](std::int64_t line, Json&& row) {
            if (json::text_or(row.find("kind"), "") == "subagent") subagent = true;
            apply_operation(session, row, line);
            return true;
        });
        // A sub-agent's own log is the agent talking to itself.
        if (subagent) return;
    }
    hand_out(path, session, sink);
}

}  // namespace wendlow::sources
