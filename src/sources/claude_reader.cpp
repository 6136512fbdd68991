// Claude Code transcripts. Every row that is not marked isMeta may update the
// session id and cwd, even when it carries no message (progress, summary and
// snapshot rows do). A row is a message when its role (the message's own, else
// the row type) is user or assistant and its content has readable text; every
// content part counts, tool calls and results included.

#include "extract/jsonl_reader.hpp"
#include "extract/text_flatten.hpp"
#include "extract/value_rules.hpp"
#include "json/value_rules.hpp"
#include "paths/path_parts.hpp"
#include "sources/jsonl_adapters.hpp"
#include "sources/tail_reading.hpp"
#include "unicode/unicode.hpp"

namespace wendlow::sources {

using json::Json;

namespace {

constexpr std::size_t TITLE_CHARS = 120;

Json member_or_null(const Json& row, std::string_view name) {
    const Json* value = row.find(name);
    return value ? *value : Json::null();
}

}  // namespace

ReadResume claude_messages_from(const std::string& path, const ReadResume& from,
                                const models::MessageSink& sink) {
    const std::string stem = paths::file_stem(path);
    const Json empty_message = Json::object();

    return read_resumable(
        path, from, SessionState{stem, "", ""}, sink,
        [&](SessionState& state, std::int64_t line, Json&& row, const models::MessageSink& out) {
            std::string& session_id = state.session_id;
            std::string& cwd = state.cwd;
            std::string& title = state.title;
            if (!json::is_blank(row.find("isMeta"))) return true;
            session_id = json::text_or(row.find("sessionId"), session_id);
            cwd = json::text_or(row.find("cwd"), cwd);

            const Json* message = row.find("message");
            if (!message || !message->is_object()) message = &empty_message;
            std::string role = json::text_or(json::else_value(message->find("role"), row.find("type")), "");
            if (role != "user" && role != "assistant") return true;
            std::string text = extract::content_to_text(message->find("content"));
            if (text.empty()) return true;
            if (title.empty() && role == "user")
                title = std::string(unicode::codepoint_prefix(text, TITLE_CHARS));

            models::ThreadMessage record;
            record.source = "claude";
            record.thread_id = session_id;
            record.message_id = json::text_or(row.find("uuid"), extract::stem_line_id(stem, line));
            record.path = path;
            record.line = line;
            record.timestamp = json::text_or(row.find("timestamp"), "");
            record.role = std::move(role);
            record.cwd = cwd;
            record.title = !title.empty() ? title : !cwd.empty() ? paths::cwd_folder_name(cwd) : stem;
            record.text = std::move(text);
            record.metadata.set("entrypoint", member_or_null(row, "entrypoint"));
            record.metadata.set("gitBranch", member_or_null(row, "gitBranch"));
            return out(std::move(record));
        });
}

void claude_messages(const std::string& path, const models::MessageSink& sink) {
    claude_messages_from(path, ReadResume{}, sink);
}

}  // namespace wendlow::sources
