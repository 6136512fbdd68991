// Claude Code transcripts. Every row that is not marked isMeta may update the
// session id and cwd, even when it carries no message (progress, summary and
// snapshot rows do). A row is a message when its role (the message's own, else
// the row type) is user or assistant and its content has readable text; every
// content part counts, tool calls and results included. A row whose parts
// are tool calls (tool_use) or tool results (tool_result) with no text part
// beside them is marked as tool traffic in its metadata; its role stays.
//
// Sub-agent rows (isSidechain) are sessions of their own, "<parent id>/agent-
// <agentId>" (or "/sidechain-<n>" for the inline runs of older builds, which
// carry no agentId): a sub-agent's prompts and answers are not the parent's
// conversation, so they neither count among its messages nor give it its
// title, folder or brief, yet stay searchable and lead back to the parent.
// An inline run starts at a sidechain row without a parentUuid; a later row
// joins the run whose last row it follows, so parallel runs stay apart.

#include <stdexcept>
#include <vector>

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

// The text between `open` and `close` in `text`, trimmed; "" when absent.
std::string tagged(std::string_view text, std::string_view open, std::string_view close) {
    const std::size_t start = text.find(open);
    if (start == std::string_view::npos) return "";
    const std::size_t from = start + open.size();
    const std::size_t end = text.find(close, from);
    if (end == std::string_view::npos) return "";
    return std::string(unicode::trim_unicode_whitespace(text.substr(from, end - from)));
}

// A prompt that ran a slash command is stored as Claude Code's markup
// ("<command-message>…</command-message> <command-name>/review</command-name>
// <command-args>…</command-args>"); as a title it reads as what was typed:
// "/review the args".
std::string slash_command_title(const std::string& text) {
    const std::string name = tagged(text, "<command-name>", "</command-name>");
    if (name.empty()) return text;
    const std::string args = tagged(text, "<command-args>", "</command-args>");
    return args.empty() ? name : name + " " + args;
}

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

// One sub-agent's session: its id, the row it last gave, its own folder and title.
struct SideRun {
    std::string thread_id;
    std::string last_uuid;
    std::string cwd;
    std::string title;
};

struct ClaudeState {
    SessionState main;
    // The folder the parent started in, the one it reopens from.
    std::string origin;
    std::vector<SideRun> runs;
    std::int64_t inline_runs = 0;

    std::string to_text() const {
        Json object = Json::object();
        object.set("cwd", Json::string(main.cwd));
        object.set("session_id", Json::string(main.session_id));
        object.set("title", Json::string(main.title));
        object.set("inline_runs", Json::integer(inline_runs));
        object.set("origin", Json::string(origin));
        Json list = Json::array();
        for (const SideRun& run : runs) {
            Json item = Json::object();
            item.set("id", Json::string(run.thread_id));
            item.set("last", Json::string(run.last_uuid));
            item.set("cwd", Json::string(run.cwd));
            item.set("title", Json::string(run.title));
            list.push(std::move(item));
        }
        object.set("runs", std::move(list));
        return json::to_ascii_sorted_json(object);
    }

    // Also takes the state of the builds that kept no sub-agent runs.
    static ClaudeState from_text(const std::string& text) {
        ClaudeState state;
        state.main = SessionState::from_text(text);
        const std::optional<Json> object = json::try_parse_json(text);
        const Json* runs = object ? object->find("runs") : nullptr;
        if (!runs) return state;
        const Json* count = object->find("inline_runs");
        const Json* origin = object->find("origin");
        if (!runs->is_array() || !count || !count->as_int64() || !origin || !origin->is_string())
            throw std::invalid_argument("unreadable reader state");
        state.inline_runs = *count->as_int64();
        state.origin = origin->text;
        for (const Json& item : runs->items) {
            const auto member = [&](std::string_view name) {
                const Json* value = item.find(name);
                if (!value || !value->is_string()) throw std::invalid_argument("unreadable reader state");
                return value->text;
            };
            state.runs.push_back(SideRun{member("id"), member("last"), member("cwd"), member("title")});
        }
        return state;
    }
};

// The sub-agent session a sidechain row belongs to, made when it starts one.
SideRun& side_run_of(ClaudeState& state, const Json& row, const std::string& parent_id) {
    const std::string agent = json::text_or(row.find("agentId"), "");
    if (!agent.empty()) {
        const std::string id = parent_id + "/agent-" + agent;
        for (SideRun& run : state.runs)
            if (run.thread_id == id) return run;
        state.runs.push_back(SideRun{id, "", "", ""});
        return state.runs.back();
    }
    const std::string parent = json::text_or(row.find("parentUuid"), "");
    if (!parent.empty()) {
        for (auto run = state.runs.rbegin(); run != state.runs.rend(); ++run)
            if (run->last_uuid == parent) return *run;
    }
    // A first row, or one whose parent row is not the last of any run (a
    // retried turn): a new run, or the latest one when it follows no row.
    if (parent.empty() || state.runs.empty()) {
        ++state.inline_runs;
        state.runs.push_back(
            SideRun{parent_id + "/sidechain-" + std::to_string(state.inline_runs), "", "", ""});
    }
    return state.runs.back();
}

}  // namespace

std::string claude_parent_session_id(const std::string& session_id) {
    const std::size_t slash = session_id.find('/');
    return slash == std::string::npos ? session_id : session_id.substr(0, slash);
}

ReadResume claude_messages_from(const std::string& path, const ReadResume& from,
                                const models::MessageSink& sink) {
    const std::string stem = paths::file_stem(path);
    const Json empty_message = Json::object();

    return read_resumable(
        path, from, ClaudeState{SessionState{stem, "", ""}, "", {}, 0}, sink,
        [&](ClaudeState& state, std::int64_t line, Json&& row, const models::MessageSink& out) {
            if (!json::is_blank(row.find("isMeta"))) return true;
            // The session's own title, as Claude Code lists it when resuming.
            if (json::text_or(row.find("type"), "") == "summary") {
                const std::string summary =
                    extract::compact_text(json::text_or(row.find("summary"), ""), TITLE_CHARS);
                if (!summary.empty()) state.main.title = summary;
                return true;
            }
            const Json* side = row.find("isSidechain");
            const bool sidechain = side && side->is_bool() && side->boolean;
            SideRun* run = nullptr;
            if (sidechain) {
                const std::string parent_id = json::text_or(row.find("sessionId"), state.main.session_id);
                run = &side_run_of(state, row, parent_id);
                run->last_uuid = json::text_or(row.find("uuid"), run->last_uuid);
                run->cwd = json::text_or(row.find("cwd"), run->cwd);
            } else {
                state.main.session_id = json::text_or(row.find("sessionId"), state.main.session_id);
                state.main.cwd = json::text_or(row.find("cwd"), state.main.cwd);
                if (state.origin.empty()) state.origin = state.main.cwd;
            }
            const std::string& session_id = run ? run->thread_id : state.main.session_id;
            // A sub-agent works for the parent's project, where Claude Code
            // reopens the parent: its own cwd only when the parent gave none.
            const std::string& cwd = !run ? state.main.cwd : state.origin.empty() ? run->cwd : state.origin;
            std::string& title = run ? run->title : state.main.title;

            const Json* message = row.find("message");
            if (!message || !message->is_object()) message = &empty_message;
            std::string role = json::text_or(json::else_value(message->find("role"), row.find("type")), "");
            if (role != "user" && role != "assistant") return true;
            const Json* content = message->find("content");
            std::string text = extract::content_to_text(content);
            if (text.empty()) return true;
            if (title.empty() && role == "user")
                title = std::string(unicode::codepoint_prefix(slash_command_title(text), TITLE_CHARS));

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
