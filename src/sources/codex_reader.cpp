// Codex session files. A "session_meta" row names the session and its cwd and
// sets the title to the cwd's folder name; a "turn_context" row may move the
// cwd; a "response_item" whose payload is a user or assistant "message" is one
// record. The first prompt the user typed (not the context Codex sends as a
// user message) becomes the title, so that the sessions of one project are
// told apart; the folder's name stays the title of a session without one.
// A name given to the thread in session_index.jsonl comes before it.

#include "extract/jsonl_reader.hpp"
#include "extract/text_flatten.hpp"
#include "extract/value_rules.hpp"
#include "json/value_rules.hpp"
#include "paths/path_parts.hpp"
#include "sources/codex_locations.hpp"
#include "sources/jsonl_adapters.hpp"
#include "sources/tail_reading.hpp"
#include "unicode/unicode.hpp"

namespace wendlow::sources {

using json::Json;

namespace {

// Counted in code points, not bytes, so the cut cannot fall inside a UTF-8 character.
constexpr std::size_t TITLE_CHARS = 120;

// False for a null pointer and for a value that is not a string, so results of find can be passed
// in directly.
bool is_string_equal(const Json* value, std::string_view text) {
    return value && value->is_string() && value->text == text;
}

// The user messages that Codex writes itself before the first prompt: the
// environment, the project's AGENTS.md and the user's standing instructions.
bool is_codex_context(std::string_view text) {
    const std::string_view trimmed = unicode::trim_unicode_whitespace(text);
    for (std::string_view opening : {"<environment_context>", "<user_instructions>", "<permissions",
                                     "# AGENTS.md instructions", "<INSTRUCTIONS>", "<user_shell_command>"}) {
        if (trimmed.rfind(opening, 0) == 0) return true;
    }
    return false;
}

}  // namespace

ReadResume codex_messages_from(const std::string& path, const ReadResume& from,
                               const models::MessageSink& sink) {
    // An archived rollout compressed keeps the ids and title of its plain form.
    const bool compressed = path.size() > 4 && path.compare(path.size() - 4, 4, ".zst") == 0;
    const std::string stem = paths::file_stem(compressed ? path.substr(0, path.size() - 4) : path);
    const Json empty_payload = Json::object();
    // The name session_index.jsonl gives the current thread, asked once per thread.
    std::string named_thread;
    std::string thread_name;

    return read_resumable(
        path, from, SessionState{stem, "", ""}, sink,
        [&](SessionState& state, std::int64_t line, Json&& row, const models::MessageSink& out) {
            std::string& session_id = state.session_id;
            std::string& cwd = state.cwd;
            std::string& title = state.title;
            const Json* type = row.find("type");
            const Json* payload = row.find("payload");
            if (!payload || !payload->is_object()) payload = &empty_payload;

            if (is_string_equal(type, "session_meta")) {
                session_id = json::text_or(payload->find("id"), session_id);
                cwd = json::text_or(payload->find("cwd"), cwd);
                title = cwd.empty() ? stem : paths::cwd_folder_name(cwd);
                return true;
            }
            if (is_string_equal(type, "turn_context")) {
                cwd = json::text_or(payload->find("cwd"), cwd);
                if (title.empty() && !cwd.empty()) title = paths::cwd_folder_name(cwd);
                return true;
            }
            if (!is_string_equal(type, "response_item") ||
                !is_string_equal(payload->find("type"), "message")) {
                return true;
            }
            std::string role = json::text_or(payload->find("role"), "");
            if (role != "user" && role != "assistant") return true;
            std::string text = extract::content_to_text(payload->find("content"));
            if (text.empty()) return true;
            // The folder's name (or the file's stem) holds the place until a prompt comes.
            const bool placeholder =
                title.empty() || title == stem || (!cwd.empty() && title == paths::cwd_folder_name(cwd));
            if (placeholder && role == "user" && !is_codex_context(text))
                title = std::string(unicode::codepoint_prefix(text, TITLE_CHARS));

            models::ThreadMessage message;
            message.source = "codex";
            message.thread_id = session_id;
            message.message_id = json::text_or(payload->find("id"), extract::stem_line_id(stem, line));
            message.path = path;
            message.line = line;
            message.timestamp =
                json::text_or(json::else_value(row.find("timestamp"), payload->find("timestamp")), "");
            message.role = std::move(role);
            message.cwd = cwd;
            if (named_thread != session_id) {
                named_thread = session_id;
                thread_name = codex_thread_name(path, session_id);
            }
            message.title = !thread_name.empty() ? thread_name : title.empty() ? stem : title;
            message.text = std::move(text);
            message.metadata.set("row_type", Json::string("response_item"));
            return out(std::move(message));
        });
}

// Starts from a default ReadResume and drops the returned one, so a caller that wants to continue
// later needs codex_messages_from.
void codex_messages(const std::string& path, const models::MessageSink& sink) {
    codex_messages_from(path, ReadResume{}, sink);
}

}  // namespace wendlow::sources
