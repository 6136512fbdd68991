// The session files of pi, omp and Factory droid. A "session" or
// "session_start" header names the session, its cwd and its title (the stored
// session title, else the title, else the cwd's folder name); a "message" row
// with a user or assistant role is one record, its text only what the user saw
// as text (tool calls, tool results and thinking parts stay out).

#include "dates/timestamp_text.hpp"
#include "extract/jsonl_reader.hpp"
#include "extract/text_flatten.hpp"
#include "extract/value_rules.hpp"
#include "json/value_rules.hpp"
#include "paths/path_parts.hpp"
#include "sources/agent_session_rows.hpp"
#include "sources/jsonl_adapters.hpp"
#include "sources/tail_reading.hpp"
#include "unicode/unicode.hpp"

namespace wendlow::sources {

using json::Json;

namespace {

constexpr std::size_t TITLE_CHARS = 120;

}  // namespace

bool agent_session_row(SessionState& state, const std::string& path, const std::string& stem,
                       std::int64_t line, Json&& row, const models::MessageSink& out,
                       const AgentRowRules& rules) {
    std::string& session_id = state.session_id;
    std::string& cwd = state.cwd;
    std::string& title = state.title;
    std::string row_type = json::text_or(row.find("type"), "");
    if (row_type == "session" || row_type == "session_start") {
        session_id = json::text_or(row.find("id"), session_id);
        cwd = json::text_or(row.find("cwd"), cwd);
        // Factory droid keeps "New Session" in sessionTitle until it names
        // the session; the real title is then in title.
        const Json* session_title = row.find("sessionTitle");
        if (session_title != nullptr && session_title->is_string() &&
            unicode::trim_unicode_whitespace(session_title->text) == "New Session")
            session_title = nullptr;
        const Json* named = json::else_value(session_title, row.find("title"));
        title = extract::compact_text(json::text_or(named, ""), TITLE_CHARS);
        if (!rules.named_title.empty()) title = rules.named_title;
        if (title.empty() && !cwd.empty() && rules.title_from_cwd) title = paths::cwd_folder_name(cwd);
        return true;
    }
    if (row_type != "message") return true;

    Json* message = row.find("message");
    if (!message || !message->is_object()) return true;
    std::string role = json::text_or(message->find("role"), "");
    if (role != "user" && role != "assistant") return true;
    Json* content = message->find("content");
    if (content != nullptr && rules.unwrap_content != nullptr) rules.unwrap_content(role, *content);
    std::string text = extract::visible_message_text(content);
    if (text.empty()) return true;
    if (rules.keeps_text != nullptr && !rules.keeps_text(role, text)) return true;
    if (title.empty() && role == "user") title = extract::compact_text(text, TITLE_CHARS);

    models::ThreadMessage record;
    record.source = rules.source;
    record.thread_id = session_id;
    record.message_id = json::text_or(row.find("id"), extract::stem_line_id(stem, line));
    record.path = path;
    record.line = line;
    record.timestamp =
        dates::timestamp_text(json::else_value(row.find("timestamp"), message->find("timestamp")));
    record.role = std::move(role);
    record.cwd = cwd;
    record.title = !title.empty() ? title : !cwd.empty() ? paths::cwd_folder_name(cwd) : stem;
    record.text = std::move(text);
    record.metadata.set("row_type", Json::string("message"));
    const Json* parent = row.find("parentId");
    record.metadata.set("parentId", parent ? *parent : Json::null());
    return out(std::move(record));
}

ReadResume agent_jsonl_messages_from(const std::string& path, const std::string& source,
                                     const ReadResume& from, const models::MessageSink& sink) {
    const std::string stem = paths::file_stem(path);
    AgentRowRules rules;
    rules.source = source;
    return read_resumable(
        path, from, SessionState{stem, "", ""}, sink,
        [&](SessionState& state, std::int64_t line, Json&& row, const models::MessageSink& out) {
            return agent_session_row(state, path, stem, line, std::move(row), out, rules);
        });
}

void agent_jsonl_messages(const std::string& path, const std::string& source,
                          const models::MessageSink& sink) {
    agent_jsonl_messages_from(path, source, ReadResume{}, sink);
}

}  // namespace wendlow::sources
