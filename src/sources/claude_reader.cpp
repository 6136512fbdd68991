// Claude Code transcripts. Every row that is not marked isMeta may update the
// session id and cwd, even when it carries no message (progress, summary and
// snapshot rows do). A row is a message when its role (the message's own, else
// the row type) is user or assistant and its content has readable text; every
// content part counts, tool calls and results included. A row whose parts
// are tool calls (tool_use) or tool results (tool_result) with no text part
// beside them is marked as tool traffic in its metadata; its role stays.

#include "extract/jsonl_reader.hpp"
#include "extract/text_flatten.hpp"
#include "extract/value_rules.hpp"
#include "json/value_rules.hpp"
#include "models/message_kind.hpp"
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

// "call" or "result" for content made only of tool_use or tool_result parts
// (thinking parts aside), else "" (typed text, or a mix with text).
std::string_view tool_mark(const Json* content) {
    if (!content || !content->is_array()) return "";
    bool calls = false;
    bool results = false;
    for (const Json& part : content->items) {
        const Json* type = part.is_object() ? part.find("type") : nullptr;
        const std::string_view name = type && type->is_string() ? std::string_view(type->text) : "";
        if (name == "tool_use") {
            calls = true;
        } else if (name == "tool_result") {
            results = true;
        } else if (name != "thinking" && name != "redacted_thinking") {
            return "";
        }
    }
    if (calls == results) return "";
    return calls ? models::TOOL_CALL : models::TOOL_RESULT;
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
            const Json* content = message->find("content");
            std::string text = extract::content_to_text(content);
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
            if (const std::string_view mark = tool_mark(content); !mark.empty())
                record.metadata.set(std::string(models::TOOL_METADATA_KEY), Json::string(std::string(mark)));
            return out(std::move(record));
        });
}

void claude_messages(const std::string& path, const models::MessageSink& sink) {
    claude_messages_from(path, ReadResume{}, sink);
}

}  // namespace wendlow::sources
