// Amp's thread files, threads/T-<id>.json: one whole conversation per file,
// rewritten as it grows ({id, created, title, env, messages: [{role,
// messageId, content: [parts], meta, usage}]}). User and assistant text
// parts are the messages; tool calls, tool results and thinking stay out. A
// user message's time is when it was sent (meta.sentAt), a reply's when its
// usage was counted, otherwise the thread's creation. The folder is the first
// workspace tree the thread started in.

#include <optional>
#include <string>
#include <vector>

#include "dates/timestamp_text.hpp"
#include "extract/text_flatten.hpp"
#include "extract/value_rules.hpp"
#include "json/value_rules.hpp"
#include "paths/path_parts.hpp"
#include "sources/agent_readers.hpp"
#include "sources/json_file.hpp"
#include "sources/part_text.hpp"
#include "sources/reader_support.hpp"

namespace wendlow::sources {

using json::Json;

namespace {

constexpr std::size_t TITLE_CHARS = 120;

const Json* member(const Json* object, std::string_view name) {
    return object != nullptr && object->is_object() ? object->find(name) : nullptr;
}

std::string thread_folder(const Json& thread) {
    const Json* trees = member(member(thread.find("env"), "initial"), "trees");
    if (trees == nullptr || !trees->is_array() || trees->items.empty()) return {};
    return folder_of_file_uri(json::text_or(member(&trees->items.front(), "uri"), ""));
}

// "0", "1", ...: message ids number the messages of a thread from zero, so
// the first one's 0 counts as an id.
std::string message_id_of(const Json& message, const std::string& stem, std::int64_t index) {
    const Json* id = message.find("messageId");
    if (id != nullptr && (id->is_number() || (id->is_string() && !id->text.empty())))
        return json::text_form(*id);
    return extract::stem_line_id(stem, index);
}

}  // namespace

bool is_amp_thread_file(const std::string& path) { return has_extension(path, ".json"); }

void amp_thread_messages(const std::string& path, const models::MessageSink& sink) {
    const std::string stem = paths::file_stem(path);
    // What a record needs of each message, taken as the file is read: a long
    // thread's messages are never all held as values, and the thread's own
    // fields, which may stand after them, are known once it is read.
    struct Taken {
        std::string role;
        std::string text;
        std::string id;
        std::int64_t index = 0;
        std::optional<std::string> sent;  // none when blank: the thread's creation then
    };
    std::vector<Taken> taken;
    std::string first_prompt_title;  // the title the first user message gives
    std::int64_t index = 0;
    const auto take = [&](const Json& message) {
        ++index;
        if (first_prompt_title.empty() && json::text_or(member(&message, "role"), "") == "user")
            first_prompt_title =
                extract::compact_text(visible_parts_text(message.find("content")), TITLE_CHARS);
        if (!message.is_object()) return;
        std::string role = json::text_or(message.find("role"), "");
        if (role != "user" && role != "assistant") return;
        std::string text = visible_parts_text(message.find("content"));
        if (text.empty()) return;
        const Json* sent = role == "user" ? member(message.find("meta"), "sentAt")
                                          : member(message.find("usage"), "timestamp");
        std::optional<std::string> sent_text;
        if (!json::is_blank(sent)) sent_text = time_text(sent);
        taken.push_back({std::move(role), std::move(text), message_id_of(message, stem, index), index,
                         std::move(sent_text)});
    };
    const Json thread = read_json_file_streaming(path, "messages", [&](Json&& message) { take(message); });
    const Json* messages = thread.find("messages");
    if (messages == nullptr || !messages->is_array()) return;
    for (const Json& message : messages->items) take(message);
    const std::string thread_id = json::text_or(thread.find("id"), stem);
    const std::string cwd = thread_folder(thread);
    const std::string created = time_text(thread.find("created"));

    std::string title = extract::compact_text(json::text_or(thread.find("title"), ""), TITLE_CHARS);
    if (title.empty()) title = first_prompt_title;
    if (title.empty()) title = !cwd.empty() ? paths::cwd_folder_name(cwd) : thread_id;

    for (Taken& message : taken) {
        models::ThreadMessage record;
        record.source = "amp";
        record.thread_id = thread_id;
        record.message_id = std::move(message.id);
        record.path = path;
        record.line = message.index;
        record.timestamp = message.sent ? *message.sent : created;
        record.role = std::move(message.role);
        record.cwd = cwd;
        record.title = title;
        record.text = std::move(message.text);
        record.metadata.set("row_type", Json::string("thread"));
        if (!sink(std::move(record))) return;
    }
}

}  // namespace wendlow::sources
