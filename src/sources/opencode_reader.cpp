#include "sources/opencode_reader.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <vector>

#include "dates/timestamp_text.hpp"
#include "extract/text_flatten.hpp"
#include "extract/value_rules.hpp"
#include "json/value_rules.hpp"
#include "sources/store_rows.hpp"
#include "sqlite/readonly.hpp"
#include "sqlite/readonly_snapshot.hpp"
#include "unicode/unicode.hpp"

namespace wendlow::sources {

using json::Json;

namespace {

bool contains(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// The text form of a column value. Null only reaches here as a session id,
// which then reads as the empty text for every such row.
std::string as_text(const Json& value) { return value.is_null() ? std::string() : json::text_form(value); }

// OpenCode's first schema has no session.path column; selecting null in its
// place keeps those databases readable, the working directory then coming from
// session.directory alone.
std::string session_path_column(sqlite::Database& conn) {
    // The result is pasted into the SQL text, so it must stay one of these two literals. Listing
    // the columns can throw sqlite::DatabaseError, which both callers catch.
    return contains(sqlite::table_columns(conn, "session"), "path") ? "s.path" : "null";
}

// The columns both queries share, read from the current row.
struct SessionColumns {
    // Values stay Json rather than text so that fill_common can still tell a null column from a
    // filled one when it picks a fallback.
    Json session_id;
    Json directory;
    Json session_path;
    Json title;
};

void fill_common(models::ThreadMessage& message, const SessionColumns& session, const std::string& path,
                 std::int64_t row_number, const std::string& source) {
    message.source = source;
    // The session id comes from the part or message row, not from the joined session, so a record
    // keeps its thread even when the session row is missing.
    message.thread_id = as_text(session.session_id);
    message.path = path;
    message.line = row_number;
    const Json empty = Json::string("");
    // The directory wins over the session path: a null directory with path "/w/a" gives "/w/a",
    // and with both null the cwd is empty.
    message.cwd = as_text(json::else_value(session.directory, json::else_value(session.session_path, empty)));
    message.title = extract::compact_text(as_text(json::else_value(session.title, session.session_id)), 120);
}

}  // namespace

void opencode_messages(const std::string& path, const models::MessageSink& sink) {
    opencode_store_messages(path, "opencode", sink);
}

void opencode_store_messages(const std::string& path, const std::string& source,
                             const models::MessageSink& sink) {
    sqlite::StoreSnapshot store = sqlite::open_store_snapshot(path);
    std::vector<std::string> tables;
    try {
        tables = sqlite::table_names(store.db);
    } catch (const sqlite::DatabaseError& error) {
        sqlite::throw_unreadable(error);
    }
    const bool has_session = contains(tables, "session");
    const bool has_message = contains(tables, "message");
    if (has_session && has_message && contains(tables, "part")) {
        opencode_part_messages(path, store.db, sink, source);
    } else if (has_session && has_message) {
        opencode_message_rows(path, store.db, sink, source);
    }
}

void opencode_part_messages(const std::string& path, sqlite::Database& conn, const models::MessageSink& sink,
                            const std::string& source) {
    std::string session_path;
    try {
        session_path = session_path_column(conn);
    } catch (const sqlite::DatabaseError& error) {
        sqlite::throw_unreadable(error);
    }
    const std::string sql =
        "select p.id as part_id, p.message_id as message_id, p.session_id as session_id, "
        "p.time_created as part_time_created, p.data as part_data, m.data as message_data, "
        "s.directory as directory, " +
        session_path +
        " as session_path, s.title as title "
        "from part p left join message m on m.id = p.message_id left join session s on s.id = p.session_id "
        "order by p.time_created, p.id";
    for_each_row(conn, sql, [&](const sqlite::Statement& row, std::int64_t row_number) {
        auto part_data = sqlite::decode_stored_json(row, 4, sqlite::StoredJson::DocumentOrText,
                                                    "the data of part " + row_name(row, 0));
        std::string text = opencode_part_text(part_data);
        if (text.empty()) return true;
        auto message_data = sqlite::decode_stored_json(row, 5, sqlite::StoredJson::DocumentOrText,
                                                       "the data of message " + row_name(row, 1));
        std::string role = opencode_role(message_data, part_data);
        if (role != "user" && role != "assistant") return true;

        const Json part_id = sqlite::column_value(row, 0);
        const Json message_id = sqlite::column_value(row, 1);
        const SessionColumns session{sqlite::column_value(row, 2), sqlite::column_value(row, 6),
                                     sqlite::column_value(row, 7), sqlite::column_value(row, 8)};
        models::ThreadMessage message;
        fill_common(message, session, path, row_number, source);
        const Json fallback_id = Json::string(as_text(session.session_id) + ":" + std::to_string(row_number));
        message.message_id = as_text(json::else_value(part_id, json::else_value(message_id, fallback_id)));
        message.timestamp = dates::timestamp_text(sqlite::column_value(row, 3));
        message.role = std::move(role);
        message.text = std::move(text);
        message.metadata.set("message_id", message_id);
        return sink(std::move(message));
    });
}

void opencode_message_rows(const std::string& path, sqlite::Database& conn, const models::MessageSink& sink,
                           const std::string& source) {
    std::string session_path;
    try {
        session_path = session_path_column(conn);
    } catch (const sqlite::DatabaseError& error) {
        sqlite::throw_unreadable(error);
    }
    const std::string sql =
        "select m.id as message_id, m.session_id as session_id, m.time_created as time_created, "
        "m.data as message_data, s.directory as directory, " +
        session_path +
        " as session_path, "
        "s.title as title from message m left join session s on s.id = m.session_id "
        "order by m.time_created, m.id";
    for_each_row(conn, sql, [&](const sqlite::Statement& row, std::int64_t row_number) {
        auto message_data = sqlite::decode_stored_json(row, 3, sqlite::StoredJson::DocumentOrText,
                                                       "the data of message " + row_name(row, 0));
        std::string role = opencode_role(message_data, std::nullopt);
        if (role != "user" && role != "assistant") return true;
        std::string text = opencode_part_text(message_data);
        if (text.empty()) return true;

        const Json message_id = sqlite::column_value(row, 0);
        const SessionColumns session{sqlite::column_value(row, 1), sqlite::column_value(row, 4),
                                     sqlite::column_value(row, 5), sqlite::column_value(row, 6)};
        models::ThreadMessage message;
        fill_common(message, session, path, row_number, source);
        const Json fallback_id = Json::string(as_text(session.session_id) + ":" + std::to_string(row_number));
        message.message_id = as_text(json::else_value(message_id, fallback_id));
        message.timestamp = dates::timestamp_text(sqlite::column_value(row, 2));
        message.role = std::move(role);
        message.text = std::move(text);
        return sink(std::move(message));
    });
}

std::string opencode_role(const std::optional<Json>& message_data, const std::optional<Json>& part_data) {
    // The message data is searched through all three names before the part data is looked at.
    // Another value does not end the search: {"role": "system", "type": "user"} passes over
    // "system" and gives "user".
    for (const auto* data : {&message_data, &part_data}) {
        if (!*data || !(*data)->is_object()) continue;
        for (std::string_view name : {"role", "author", "type"}) {
            const Json* member = (*data)->find(name);
            if (member != nullptr && member->is_string() &&
                (member->text == "user" || member->text == "assistant")) {
                return member->text;
            }
        }
    }
    return "";
}

std::string opencode_part_text(const std::optional<Json>& value) {
    if (!value) return "";
    if (value->is_string()) return extract::content_to_text(*value);
    if (!value->is_object()) return "";
    const Json* type_member = value->find("type");
    // A missing or blank type counts as untyped and leads to the member search at the end.
    const std::string type = json::is_blank(type_member) ? "" : as_text(*type_member);
    static constexpr std::string_view HIDDEN[] = {"step-start", "step-finish", "tool",
                                                  "snapshot",   "tool_call",   "tool_result"};
    // Tested before any text is taken, so {"type": "tool", "text": "ls"} gives nothing despite its
    // text.
    if (std::find(std::begin(HIDDEN), std::end(HIDDEN), type) != std::end(HIDDEN)) return "";
    if (!type.empty()) return extract::visible_message_text(*value);
    // The first member that yields text wins, so {"text": "", "content": "hi"} moves past the
    // empty text and gives "hi".
    for (std::string_view name : {"text", "content", "message"}) {
        const Json* member = value->find(name);
        if (member == nullptr) continue;
        std::string text = extract::visible_message_text(*member);
        if (!text.empty()) return text;
    }
    return "";
}

// A store that cannot be read, or that only a private copy could read, is
// listed: its reading then tells, with an error line where it fails. A copy
// only to count its rows would be made twice per refresh. The count waits for
// no lock: a store another program holds is listed at once, and the busy
// wait is paid once, by the reading.
bool opencode_db_has_messages(const std::string& path) {
    if (sqlite::store_read_path(path) == sqlite::StoreReadPath::PrivateCopy) return true;
    try {
        sqlite::StoreSnapshot store = sqlite::open_store_snapshot(path);
        sqlite3_busy_timeout(store.db.handle(), 0);
        auto tables = sqlite::table_names(store.db);
        // Whether one row is there, not how many: counting them read every
        // page of a large store at every refresh.
        const char* table = contains(tables, "part")      ? "select exists (select 1 from part)"
                            : contains(tables, "message") ? "select exists (select 1 from message)"
                                                          : nullptr;
        if (table == nullptr) return false;
        sqlite::Statement any(store.db, table);
        return any.step() && any.integer(0) > 0;
    } catch (const sqlite::DatabaseError&) {
        return true;
    } catch (const sqlite::StoreUnreadable&) {
        return true;
    }
}

}  // namespace wendlow::sources
