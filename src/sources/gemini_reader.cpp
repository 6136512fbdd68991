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
//
// Older builds kept no chats at all: tmp/<project>/logs.json, an array of the
// prompts typed ({sessionId, messageId, timestamp, type: "user", message}),
// and tmp/<project>/checkpoint-<tag>.json, a conversation saved with
// "/chat save <tag>" (Content[], or {history: Content[]}; role "user" or
// "model", untyped parts). Later builds still write logs.json beside their
// chats: a session with a chat file is read there, whole, so its prompts are
// taken from logs.json only when it has none. A checkpoint is a conversation
// of its own, named after its tag and project; its opening turn pair is the
// context Gemini sets up, not the user's.

#include <deque>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "dates/timestamp_text.hpp"
#include "extract/jsonl_reader.hpp"
#include "extract/text_flatten.hpp"
#include "extract/value_rules.hpp"
#include "json/value_rules.hpp"
#include "paths/file_listing.hpp"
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
    std::deque<GeminiMessage> messages;  // grows without moving: a long session is not held twice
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

// The project folder of tmp/<project>: tmp/<project>/.project_root, else the
// folder that ~/.gemini/projects.json maps to <project>.
std::string root_of_project(const std::string& project) {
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

// The project folder of a chat file.
std::string project_root(const std::string& path) { return root_of_project(project_folder(path)); }

void hand_out(const std::string& path, const GeminiSession& session, const models::MessageSink& sink,
              const std::string& cwd) {
    const std::string stem = paths::file_stem(path);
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

// The first eight characters of the session ids that have a chat file in
// tmp/<project>/chats: its name ends in "-<first 8 of the session id>".
std::unordered_set<std::string> sessions_with_chats(const std::string& project) {
    std::unordered_set<std::string> heads;
    for (const std::string& file : paths::list_files_below(paths::join_path(project, {"chats"}),
                                                           [](const std::string&) { return true; })) {
        const std::string stem = paths::file_stem(file);
        const auto dash = stem.rfind('-');
        if (dash != std::string::npos) heads.insert(stem.substr(dash + 1));
    }
    return heads;
}

void logs_messages(const std::string& path, const models::MessageSink& sink) {
    const std::string project = parent_folder(path);
    const std::string cwd = root_of_project(project);
    const std::string stem = paths::file_stem(path);
    const std::unordered_set<std::string> with_chats = sessions_with_chats(project);
    std::unordered_map<std::string, std::string> titles;
    std::int64_t index = 0;
    bool stopped = false;
    // Each entry's record is handed out as the entry is read, so that a long
    // log is never held as JSON values.
    const auto take = [&](const Json& entry) {
        ++index;
        if (stopped) return;
        if (!entry.is_object() || json::text_or(entry.find("type"), "") != "user") return;
        const std::string session_id = json::text_or(entry.find("sessionId"), stem);
        if (with_chats.count(session_id.substr(0, 8)) != 0) return;
        std::string text = visible_parts_text(entry.find("message"));
        if (text.empty()) return;
        std::string& title = titles[session_id];
        if (title.empty()) title = extract::compact_text(text, TITLE_CHARS);
        models::ThreadMessage record;
        record.source = "gemini";
        record.thread_id = session_id;
        record.message_id = extract::stem_line_id(stem, index);
        record.path = path;
        record.line = index;
        record.timestamp = dates::timestamp_text(entry.find("timestamp"));
        record.role = "user";
        record.cwd = cwd;
        record.title = title;
        record.text = std::move(text);
        if (!sink(std::move(record))) stopped = true;
    };
    const Json document = read_json_file_streaming_array(path, "", [&](Json&& entry) { take(entry); });
    if (!document.is_array()) return;
    for (const Json& entry : document.items) take(entry);
}

// The context Gemini opens every chat with, before the user says anything.
bool is_setup_turn(const std::string& text) {
    return text.rfind("This is the Gemini CLI. We are setting up the context for our chat.", 0) == 0;
}

void checkpoint_messages(const std::string& path, const models::MessageSink& sink) {
    const std::string project = parent_folder(path);
    GeminiSession session;
    session.session_id = paths::file_stem(path) + "@" + paths::cwd_folder_name(project);
    std::int64_t index = 0;
    bool setup_reply = false;
    // The history is taken one turn at a time as the file is read.
    const auto take = [&](const Json& content) {
        ++index;
        if (!content.is_object()) return;
        const std::string role = json::text_or(content.find("role"), "");
        GeminiMessage message;
        message.role = role == "user" ? "user" : role == "model" ? "assistant" : "";
        message.text = visible_parts_text(content.find("parts"));
        message.line = index;
        if (message.role == "user" && session.messages.empty() && is_setup_turn(message.text)) {
            setup_reply = true;
            return;
        }
        if (setup_reply && message.role == "assistant" && session.messages.empty()) {
            setup_reply = false;
            return;
        }
        setup_reply = false;
        session.messages.push_back(std::move(message));
    };
    const Json document =
        read_json_file_streaming_array(path, "history", [&](Json&& content) { take(content); });
    const Json* history = document.is_object() ? document.find("history") : &document;
    if (history == nullptr || !history->is_array()) return;
    for (const Json& content : history->items) take(content);
    hand_out(path, session, sink, root_of_project(project));
}

}  // namespace

bool is_gemini_checkpoint_id(std::string_view session_id) { return session_id.rfind("checkpoint", 0) == 0; }

void gemini_messages(const std::string& path, const models::MessageSink& sink) {
    const std::string name = paths::cwd_folder_name(path);
    if (name == "logs.json") return logs_messages(path, sink);
    if (name.rfind("checkpoint", 0) == 0 && has_extension(path, ".json"))
        return checkpoint_messages(path, sink);
    GeminiSession session;
    session.session_id = paths::file_stem(path);
    if (has_extension(path, ".json")) {
        // A long session's messages are taken one at a time as the file is
        // read, so that the whole document is never held as values.
        std::int64_t index = 0;
        const auto take = [&](const Json& row) {
            ++index;
            if (row.is_object()) add_message(session, message_of(row, index));
        };
        const Json document = read_json_file_streaming(path, "messages", [&](Json&& row) { take(row); });
        if (const Json* messages = document.find("messages"); messages != nullptr && messages->is_array())
            for (const Json& row : messages->items) take(row);
        session.session_id = json::text_or(document.find("sessionId"), session.session_id);
        session.summary = json::text_or(document.find("summary"), "");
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
    hand_out(path, session, sink, project_root(path));
}

}  // namespace wendlow::sources
