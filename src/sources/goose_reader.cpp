/*
 * Turns Goose's stored sessions into ThreadMessage records and hands them one by one to a sink.
 * The path's ending picks the reader, JSONL or SQLite. Both readers drop rows in the same order:
 * by role, then by the visibility flag in the metadata, then for want of text. The database gives
 * title and folder with each row through a join, while the JSONL reader carries them in local
 * variables from the metadata line to the messages after it.
 */
#include "sources/goose_reader.hpp"

#include <algorithm>

#include "dates/timestamp_text.hpp"
#include "extract/jsonl_reader.hpp"
#include "extract/text_flatten.hpp"
#include "extract/value_rules.hpp"
#include "json/value_rules.hpp"
#include "paths/path_parts.hpp"
#include "sources/store_rows.hpp"
#include "sqlite/readonly.hpp"
#include "sqlite/readonly_snapshot.hpp"

namespace wendlow::sources {

using json::Json;

namespace {

bool ends_with(const std::string& text, std::string_view tail) {
    // The size test has to come first: sizes are unsigned, so a text shorter than the tail would
    // wrap the subtraction to a huge offset and compare would throw. Case counts, so "a.JSONL"
    // goes to the database reader.
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The title Goose's session list shows: its name, else its description, else
// the session id.
std::string session_title(const Json* name, const Json* description, const std::string& session_id) {
    return extract::compact_text(json::text_or(json::else_value(name, description), session_id), 120);
}

}  // namespace

bool goose_user_visible(const Json* metadata) {
    // Visible is the default: a missing flag, or one that is not a boolean, such as the string
    // "false", hides nothing.
    if (metadata == nullptr || !metadata->is_object()) return true;
    const Json* visible = metadata->find("userVisible");
    return visible == nullptr || !visible->is_bool() || visible->boolean;
}

void goose_messages(const std::string& path, const models::MessageSink& sink) {
    if (ends_with(path, ".jsonl")) {
        goose_jsonl_messages(path, sink);
    } else {
        goose_db_messages(path, sink);
    }
}

void goose_db_messages(const std::string& path, const models::MessageSink& sink) {
    // Filled inside the try and used after it. The code below the catch relies on throw_unreadable
    // not returning, since store is empty when opening failed.
    std::optional<sqlite::StoreSnapshot> store;
    std::string sql;
    try {
        store.emplace(sqlite::open_store_snapshot(path));
        const auto columns = sqlite::table_columns(store->db, "messages");
        // Rows are read by position below, so a column the table lacks still takes its place in
        // the list, as null. The left join keeps messages without a session row, whose title is
        // then the session id. The id breaks ties between equal timestamps.
        sql = "select " + column_or_null(columns, "message_id", "m.message_id") +
              ", m.id, m.session_id, m.role, m.content_json, m.created_timestamp, " +
              column_or_null(columns, "metadata_json", "m.metadata_json") +
              ", s.name, s.description, s.working_dir "
              "from messages m left join sessions s on s.id = m.session_id "
              "order by m.created_timestamp, m.id";
    } catch (const sqlite::DatabaseError& error) {
        sqlite::throw_unreadable(error);
    }
    for_each_row(store->db, sql, [&](const sqlite::Statement& row, std::int64_t row_number) {
        const std::string role = column_text(sqlite::column_value(row, 3));
        if (role != "user" && role != "assistant") return true;
        const std::string row_id = row_name(row, 0, 1);
        // Metadata is decoded ahead of the content, so a hidden message never has its content
        // decoded.
        const auto metadata = sqlite::decode_stored_json(row, 6, sqlite::StoredJson::DocumentOrText,
                                                         "the metadata of message " + row_id);
        if (!goose_user_visible(metadata ? &*metadata : nullptr)) return true;
        const auto content = sqlite::decode_stored_json(row, 4, sqlite::StoredJson::DocumentOrText,
                                                        "the content of message " + row_id);
        std::string text = content ? extract::visible_message_text(*content) : "";
        if (text.empty()) return true;

        const std::string session_id = column_text(sqlite::column_value(row, 2));
        // Last resort when both id columns are null: session "abc" at row 7 gives "abc:7".
        const Json fallback_id = Json::string(session_id + ":" + std::to_string(row_number));
        models::ThreadMessage message;
        message.source = "goose";
        message.thread_id = session_id;
        message.message_id = column_text(json::else_value(
            sqlite::column_value(row, 0), json::else_value(sqlite::column_value(row, 1), fallback_id)));
        message.path = path;
        message.line = row_number;
        message.timestamp = dates::timestamp_text(sqlite::column_value(row, 5));
        message.role = role;
        message.cwd = column_text(sqlite::column_value(row, 9));
        const Json name = sqlite::column_value(row, 7);
        const Json description = sqlite::column_value(row, 8);
        message.title = session_title(&name, &description, session_id);
        message.text = std::move(text);
        return sink(std::move(message));
    });
}

void goose_jsonl_messages(const std::string& path, const models::MessageSink& sink) {
    const std::string stem = paths::file_stem(path);
    std::string cwd;
    // Messages ahead of any metadata line get the file's stem as title and an empty folder.
    std::string title = stem;
    extract::read_jsonl(path, [&](std::int64_t line, Json&& row) {
        const Json* role_value = row.find("role");
        if (role_value == nullptr) {
            // The metadata line: no role, the session's folder and description.
            cwd = json::text_or(row.find("working_dir"), cwd);
            // A later line without a role sets the title anew, while the folder stays as it was
            // when that line names none.
            title = session_title(nullptr, row.find("description"), stem);
            return true;
        }
        const std::string role = json::text_or(role_value, "");
        if (role != "user" && role != "assistant") return true;
        if (!goose_user_visible(row.find("metadata"))) return true;
        std::string text = extract::visible_message_text(row.find("content"));
        if (text.empty()) return true;
        models::ThreadMessage message;
        message.source = "goose";
        message.thread_id = stem;
        message.message_id = json::text_or(row.find("id"), extract::stem_line_id(stem, line));
        message.path = path;
        message.line = line;
        message.timestamp = dates::timestamp_text(row.find("created"));
        message.role = role;
        message.cwd = cwd;
        message.title = title;
        message.text = std::move(text);
        return sink(std::move(message));
    });
}

}  // namespace wendlow::sources
