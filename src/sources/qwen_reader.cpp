// Qwen Code: projects/<cwd slug>/chats/<id>.jsonl, rows shaped like Claude
// Code's with the message's content in Gemini-style `parts`. Rows of type
// "user" and "assistant" (message role "model") are the conversation; tool
// results and system rows are not. A sub-agent's rows (isSidechain, or an
// agentId) are the agent talking to itself, with prompts the user never
// wrote, so they stay out. A title the user gave (a "system" row of subtype
// "custom_title") names the whole session wherever it stands in the file.

#include "dates/timestamp_text.hpp"
#include "extract/jsonl_reader.hpp"
#include "extract/text_flatten.hpp"
#include "extract/value_rules.hpp"
#include "json/value_rules.hpp"
#include "paths/path_parts.hpp"
#include "sources/agent_readers.hpp"
#include "sources/part_text.hpp"

namespace wendlow::sources {

using json::Json;

namespace {

constexpr std::size_t TITLE_CHARS = 120;

std::string custom_title_of(const Json& row) {
    if (json::text_or(row.find("type"), "") != "system" ||
        json::text_or(row.find("subtype"), "") != "custom_title")
        return {};
    const Json* payload = row.find("systemPayload");
    const Json* title = payload != nullptr && payload->is_object() ? payload->find("customTitle") : nullptr;
    return extract::compact_text(json::text_or(json::else_value(title, row.find("customTitle")), ""),
                                 TITLE_CHARS);
}

// The last title the user gave, read ahead: only lines that mention it are parsed.
std::string last_custom_title(const std::string& path) {
    std::string title;
    std::string scratch;
    extract::for_each_line(path, [&](std::int64_t, std::string_view line) {
        if (line.find("custom_title") == std::string_view::npos) return true;
        const auto row = json::try_parse_json(extract::prepare_jsonl_line(line, scratch));
        if (row && row->is_object()) {
            std::string found = custom_title_of(*row);
            if (!found.empty()) title = std::move(found);
        }
        return true;
    });
    return title;
}

}  // namespace

void qwen_messages(const std::string& path, const models::MessageSink& sink) {
    const std::string stem = paths::file_stem(path);
    std::string session_id = stem;
    std::string cwd;
    std::string title = last_custom_title(path);
    const Json empty_message = Json::object();

    extract::read_jsonl(path, [&](std::int64_t line, Json&& row) {
        session_id = json::text_or(row.find("sessionId"), session_id);
        cwd = json::text_or(row.find("cwd"), cwd);
        const std::string type = json::text_or(row.find("type"), "");
        if (type != "user" && type != "assistant") return true;
        if (!json::is_blank(row.find("isSidechain")) || !json::is_blank(row.find("agentId"))) return true;
        const Json* message = row.find("message");
        if (message == nullptr || !message->is_object()) message = &empty_message;
        std::string text =
            visible_parts_text(json::else_value(message->find("parts"), message->find("content")));
        if (text.empty()) return true;
        if (title.empty() && type == "user") title = extract::compact_text(text, TITLE_CHARS);

        models::ThreadMessage record;
        record.source = "qwen";
        record.thread_id = session_id;
        record.message_id = json::text_or(row.find("uuid"), extract::stem_line_id(stem, line));
        record.path = path;
        record.line = line;
        record.timestamp = dates::timestamp_text(row.find("timestamp"));
        record.role = type;
        record.cwd = cwd;
        record.title = !title.empty() ? title : !cwd.empty() ? paths::cwd_folder_name(cwd) : stem;
        record.text = std::move(text);
        record.metadata.set("row_type", Json::string(type));
        return sink(std::move(record));
    });
}

}  // namespace wendlow::sources
