#include "sources/cursor_reader.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "extract/text_flatten.hpp"
#include "extract/value_rules.hpp"
#include "json/value_rules.hpp"
#include "sources/json_file.hpp"
#include "sources/reader_support.hpp"
#include "sqlite/readonly.hpp"
#include "sqlite/readonly_snapshot.hpp"
#include "unicode/unicode.hpp"

namespace wendlow::sources {

using json::Json;

namespace {

// A text shorter than the prefix compares unequal, because substr clamps the length instead of
// throwing. Case matters here, whereas SQLite's LIKE ignores ASCII case by default, so a key
// selected in another case yields no text later on.
bool starts_with(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// One selected row as read from the table; nothing when the row yields no record.
struct CursorRow {
    std::string key;
    Json value;
};

// How a key's value is decoded. The values that hold conversations (a
// composer, a bubble, the 2024 stores' inline lists) are JSON documents and
// nothing else: one that no longer decodes fails the file, since skipping it
// would drop the rows the index holds from it. A damaged bubble among
// thousands fails the file too: the index cannot keep one key's rows while
// the rest are read again, and an error line every refresh is better than a
// message gone. The looser conversation keys may hold plain text; the other
// composer.* keys are settings and flags, skipped when they do not decode.
enum class ValueRule { Conversation, MaybeConversation, Other };

ValueRule value_rule(std::string_view key) {
    if (key == "composer.composerData" || key == CURSOR_CHAT_DATA_KEY || starts_with(key, "composerData:") ||
        starts_with(key, "bubbleId:"))
        return ValueRule::Conversation;
    if (starts_with(key, "conversation") || starts_with(key, "cursor.composer"))
        return ValueRule::MaybeConversation;
    return ValueRule::Other;
}

// Reads the key and decoded value of the current row. A key stored as a blob
// (or with bytes that are not UTF-8) and a value that decodes to nothing give
// no row. Throws StoreUnreadable for a conversation's value that is damaged.
std::optional<CursorRow> read_row(const sqlite::Statement& stmt) {
    if (stmt.column_type(0) != SQLITE_TEXT) return std::nullopt;
    std::string key = stmt.text(0);
    if (!unicode::is_valid_utf8(key)) return std::nullopt;
    std::optional<Json> value;
    switch (value_rule(key)) {
        case ValueRule::Conversation:
            value = sqlite::decode_stored_json(stmt, 1, sqlite::StoredJson::Document,
                                               "the value of " + json::to_json_line(Json::string(key)));
            break;
        case ValueRule::MaybeConversation:
            value = sqlite::decode_stored_json(stmt, 1, sqlite::StoredJson::DocumentOrText,
                                               "the value of " + json::to_json_line(Json::string(key)));
            break;
        case ValueRule::Other:
            value = sqlite::decode_sqlite_value(stmt, 1);
            break;
    }
    if (!value) return std::nullopt;
    return CursorRow{std::move(key), std::move(*value)};
}

// ItemTable and ChatData both read the SQL table ItemTable, but select different keys, so no row
// is read by both passes.
enum class Table { DiskKv, ItemTable, ChatData };

const char* table_query(Table table) {
    switch (table) {
        case Table::DiskKv:
            return "select key, value from cursorDiskKV where key like 'composerData:%' or key like "
                   "'bubbleId:%'";
        case Table::ItemTable:
            return "select key, value from ItemTable where key like 'composer.%' or key like "
                   "'composerData:%' "
                   "or key like 'conversation%' or key like 'cursor.composer%'";
        case Table::ChatData:
            return "select key, value from ItemTable where key = "
                   "'workbench.panel.aichat.view.aichat.chatdata'";
    }
    return "";
}

// The record of one key whose value yields text under its key form; true
// unless the sink stopped.
bool key_record(const std::string& path, Table table, const CursorRow& row, std::int64_t row_number,
                const models::MessageSink& sink) {
    std::string text = cursor_message_text(row.value, row.key);
    if (text.empty()) return true;
    models::ThreadMessage message;
    message.source = "cursor";
    if (table == Table::DiskKv) {
        if (starts_with(row.key, "bubbleId:")) {
            // Splits the key at its colons: "bubbleId:c1:b7" gives "bubbleId", "c1" and "b7",
            // hence thread c1 and message b7. The prefix test guarantees at least one colon, so
            // pieces[1] exists; with "bubbleId:c1" both ids are c1. The pieces are views into
            // row.key and must not outlive it.
            std::vector<std::string_view> pieces;
            std::string_view rest = row.key;
            for (std::size_t colon; (colon = rest.find(':')) != std::string_view::npos;) {
                pieces.push_back(rest.substr(0, colon));
                rest.remove_prefix(colon + 1);
            }
            pieces.push_back(rest);
            message.thread_id = std::string(pieces[1]);
            message.message_id = std::string(pieces.back());
        } else {
            // The query selects only the two prefixes; composerData ids are the rest of the key.
            message.thread_id =
                row.key.substr(std::min(row.key.size(), std::string_view("composerData:").size()));
            message.message_id = message.thread_id;
        }
        // The title search does not try `content`, so a bubble whose text came from there is
        // titled with its thread id.
        message.title = extract_cursor_title(row.value, message.thread_id);
        message.metadata.set("cursor_key", Json::string(row.key));
    } else {
        message.thread_id = extract_cursor_thread_id(row.value);
        // Without an id in the value, the key serves as thread id, which keeps such rows in
        // threads of their own.
        if (message.thread_id.empty()) message.thread_id = row.key;
        message.message_id = row.key;
        message.title = extract_cursor_title(row.value, row.key);
        message.metadata.set("cursor_key", Json::string(row.key));
        message.metadata.set("table", Json::string("ItemTable"));
    }
    message.path = path;
    message.line = row_number;
    message.timestamp = extract_cursor_timestamp(row.value);
    message.role = extract_cursor_role(row.value);
    message.cwd = extract_cursor_cwd(row.value);
    message.text = extract::compact_text(text);
    return sink(std::move(message));
}

// Runs one table's query and hands out its records. The statement is stepped
// inside the try block only: an exception from the sink is not a database
// error of this file and must reach the caller.
bool read_table(const std::string& path, sqlite::Database& conn, const models::MessageSink& sink,
                Table table) {
    std::optional<sqlite::Statement> stmt;
    try {
        stmt.emplace(conn, table_query(table));
    } catch (const sqlite::DatabaseError& error) {
        if (sqlite::names_missing_schema(error)) return true;
        sqlite::throw_unreadable(error);
    }
    std::int64_t row_number = 0;
    while (true) {
        std::optional<CursorRow> row;
        try {
            if (!stmt->step()) return true;
            row = read_row(*stmt);
        } catch (const sqlite::DatabaseError& error) {
            sqlite::throw_unreadable(error);
        }
        ++row_number;
        if (!row) continue;
        if (!key_record(path, table, *row, row_number, sink)) return false;
        if (table != Table::DiskKv && !cursor_inline_messages(path, row->key, row->value, row_number, sink))
            return false;
    }
}

}  // namespace

std::string cursor_workspace_folder(const std::string& state_path) {
    const std::string folder = parent_folder(state_path);
    if (folder.empty()) return "";
    const std::optional<Json> workspace = read_json_file_if_any(folder + "/workspace.json");
    if (!workspace || !workspace->is_object()) return "";
    const Json* uri = workspace->find("folder");
    if (uri != nullptr && uri->is_string() && uri->text.rfind("file://", 0) == 0)
        return folder_of_file_uri(uri->text);
    // A multi-root workspace names its .code-workspace file: the folder holding it.
    uri = workspace->find("workspace");
    if (uri != nullptr && uri->is_string() && uri->text.rfind("file://", 0) == 0)
        return parent_folder(folder_of_file_uri(uri->text));
    return "";
}

void cursor_messages(const std::string& path, const models::MessageSink& sink) {
    // A workspace's database sits beside the workspace.json that names its
    // folder; its messages rarely name one themselves.
    const std::string workspace = cursor_workspace_folder(path);
    if (!workspace.empty()) {
        const models::MessageSink inner = sink;
        cursor_store_messages(path, [&](models::ThreadMessage message) {
            if (message.cwd.empty()) message.cwd = workspace;
            return inner(std::move(message));
        });
        return;
    }
    cursor_store_messages(path, sink);
}

void cursor_store_messages(const std::string& path, const models::MessageSink& sink) {
    sqlite::StoreSnapshot store = sqlite::open_store_snapshot(path);
    bool has_disk_kv = false;
    bool has_item_table = false;
    try {
        for (const auto& name : sqlite::table_names(store.db)) {
            has_disk_kv = has_disk_kv || name == "cursorDiskKV";
            has_item_table = has_item_table || name == "ItemTable";
        }
    } catch (const sqlite::DatabaseError& error) {
        sqlite::throw_unreadable(error);
    }
    if (has_disk_kv && !cursor_disk_kv_messages(path, store.db, sink)) return;
    if (has_item_table && cursor_item_table_messages(path, store.db, sink))
        cursor_chat_data_messages(path, store.db, sink);
}

bool cursor_disk_kv_messages(const std::string& path, sqlite::Database& conn,
                             const models::MessageSink& sink) {
    return read_table(path, conn, sink, Table::DiskKv);
}

bool cursor_item_table_messages(const std::string& path, sqlite::Database& conn,
                                const models::MessageSink& sink) {
    return read_table(path, conn, sink, Table::ItemTable);
}

bool cursor_chat_data_messages(const std::string& path, sqlite::Database& conn,
                               const models::MessageSink& sink) {
    return read_table(path, conn, sink, Table::ChatData);
}

// The prefix also decides whether a bare name counts as text: a composer with only a `name` still
// gives a record, a bubble with only a `name` gives none. The chat panel's key matches no prefix,
// so its row yields records through the inline reader alone.
std::string cursor_message_text(const Json& value, std::string_view key) {
    if (!value.is_object()) return "";
    if (starts_with(key, "agentKv:blob:")) return "";
    if (starts_with(key, "bubbleId:")) return first_cursor_text(value, {"text", "richText", "content"});
    if (starts_with(key, "composerData:") || starts_with(key, "composer.")) {
        return first_cursor_text(value, {"text", "richText", "name", "title"});
    }
    if (starts_with(key, "conversation") || starts_with(key, "cursor.composer")) {
        return first_cursor_text(value, {"text", "richText", "content", "name", "title"});
    }
    return "";
}

std::string first_cursor_text(const Json& value, std::initializer_list<std::string_view> keys) {
    for (std::string_view key : keys) {
        const Json* member = value.find(key);
        if (member == nullptr) continue;
        std::string text = cursor_value_to_text(*member);
        // A member that is present but yields no text does not end the search; the next key is
        // tried.
        if (!text.empty()) return text;
    }
    return "";
}

std::string cursor_value_to_text(const Json& value) {
    if (value.is_string()) {
        std::string_view trimmed = unicode::trim_unicode_whitespace(value.text);
        if (!trimmed.empty() && (trimmed.front() == '{' || trimmed.front() == '[')) {
            if (auto parsed = json::try_parse_json(trimmed)) return extract::content_to_text(*parsed);
        }
    }
    return extract::content_to_text(value);
}

std::string extract_cursor_thread_id(const Json& value) {
    for (std::string_view name : {"composerId", "conversationId", "sessionId", "id"}) {
        const Json* member = value.find(name);
        if (member != nullptr && member->is_string() && !member->text.empty()) return member->text;
    }
    return "";
}

// A numeric `type` is passed over here, which is why the inline reader maps 1 and 2 itself before
// falling back to this function.
std::string extract_cursor_role(const Json& value) {
    for (std::string_view name : {"role", "type"}) {
        const Json* member = value.find(name);
        if (member != nullptr && member->is_string() && !member->text.empty()) return member->text;
    }
    return "cursor";
}

std::string extract_cursor_timestamp(const Json& value) {
    for (std::string_view name : {"createdAt", "timestamp", "lastUpdatedAt", "updatedAt"}) {
        const Json* member = value.find(name);
        if (member == nullptr) continue;
        // Cursor writes epoch milliseconds, as numbers or digit strings: they
        // become ISO text like every other source's, so that times compare
        // and sort as text across sources. Other strings stay as they are.
        if (member->is_string() || member->is_number()) return time_text(member);
        if (member->is_bool()) return json::text_form(*member);
    }
    return "";
}

// Only the first non-blank list is considered, and of it only the first entry. If that entry gives
// no path, the later lists are not consulted. The string is returned as stored, so a URI stays a
// URI.
std::string extract_cursor_cwd(const Json& value) {
    if (!value.is_object()) return "";
    const Json* chosen = nullptr;
    for (std::string_view name : {"trackedGitRepos", "workspaceUris", "workspaceFolders"}) {
        const Json* member = value.find(name);
        if (!json::is_blank(member)) {
            chosen = member;
            break;
        }
    }
    if (chosen == nullptr || !chosen->is_array() || chosen->items.empty()) return "";
    const Json& first = chosen->items.front();
    if (first.is_string()) return first.text;
    if (first.is_object()) {
        for (std::string_view name : {"path", "uri", "fsPath"}) {
            const Json* member = first.find(name);
            if (member != nullptr && member->is_string()) return member->text;
        }
    }
    return "";
}

std::string extract_cursor_title(const Json& value, std::string_view fallback) {
    if (value.is_object()) {
        for (std::string_view name : {"text", "richText", "name", "title"}) {
            const Json* member = value.find(name);
            if (member == nullptr) continue;
            std::string text = cursor_value_to_text(*member);
            if (!text.empty()) return extract::compact_text(text, 120);
        }
    }
    // The fallback is returned whole, without the 120-character limit.
    return std::string(fallback);
}

}  // namespace wendlow::sources
