// Plain JSONL files given by the user. Rows stand alone: the whole row is
// flattened into the message text, and the common id, time, role, cwd and
// title keys fill the record where present.

#include "extract/jsonl_reader.hpp"
#include "extract/text_flatten.hpp"
#include "extract/value_rules.hpp"
#include "json/value_rules.hpp"
#include "paths/path_parts.hpp"
#include "sources/jsonl_adapters.hpp"
#include "sources/tail_reading.hpp"

namespace wendlow::sources {

using json::Json;

// Reads on from the point given in `from` and returns the point for a later call. No row depends
// on an earlier one, so NoState is enough to resume with. The file stem is worked out once, as it
// stands in for both the thread id and the title of rows that lack them.
ReadResume custom_jsonl_messages_from(const std::string& path, const std::string& source,
                                      const ReadResume& from, const models::MessageSink& sink) {
    const std::string stem = paths::file_stem(path);

    return read_resumable(
        path, from, NoState{}, sink,
        [&](NoState&, std::int64_t line, Json&& row, const models::MessageSink& out) {
            std::string text = extract::content_to_text(row);
            // True means carry on: a row without text is skipped and does not end the reading.
            if (text.empty()) return true;

            models::ThreadMessage record;
            record.source = source;
            record.thread_id =
                json::text_or(json::else_value(row.find("sessionId"), row.find("thread_id")), stem);
            // The fallback id is built from the stem and the line number, so rows without an id
            // stay distinct within the file.
            record.message_id = json::text_or(json::else_value(row.find("uuid"), row.find("id")),
                                              extract::stem_line_id(stem, line));
            record.path = path;
            record.line = line;
            record.timestamp =
                json::text_or(json::else_value(row.find("timestamp"), row.find("created_at")), "");
            record.role = json::text_or(json::else_value(row.find("role"), row.find("type")), "unknown");
            record.cwd = json::text_or(row.find("cwd"), "");
            record.title = json::text_or(row.find("title"), stem);
            // The text is moved only here, after the lookups in `row`, and is passed on without
            // further compacting.
            record.text = std::move(text);
            return out(std::move(record));
        });
}

void custom_jsonl_messages(const std::string& path, const std::string& source,
                           const models::MessageSink& sink) {
    // A default ReadResume stands for no earlier reading, and the returned resume point is
    // dropped.
    custom_jsonl_messages_from(path, source, ReadResume{}, sink);
}

void custom_jsonl_messages(const std::string& path, const models::MessageSink& sink) {
    custom_jsonl_messages(path, "custom", sink);
}

}  // namespace wendlow::sources
