#pragma once
// Cursor keeps its chat state in SQLite key-value databases (state.vscdb): the
// modern table cursorDiskKV with one key per composer and per message bubble,
// and the older ItemTable. This reader selects the chat keys, decodes their
// JSON values and hands out one record for every key whose value yields text.
// The 2024 stores keep whole conversations inline in two ItemTable values;
// those give one record per message (cursor_inline.cpp). It never writes. A
// database it cannot read, or a conversation's value that no longer decodes,
// fails the file (sqlite::StoreUnreadable, naming the key), so that the rows
// indexed from it stay.

#include <initializer_list>
#include <string>
#include <string_view>

#include "json/json.hpp"
#include "models/message_sink.hpp"
#include "sqlite/connection.hpp"

namespace wendlow::sources {

// The ItemTable key of the chat panel's tabs, with their messages inline.
inline constexpr std::string_view CURSOR_CHAT_DATA_KEY = "workbench.panel.aichat.view.aichat.chatdata";

// Hands the records of one state.vscdb to `sink` (cursorDiskKV first, then
// ItemTable, then the chat panel's tabs) until the sink answers false. Throws
// sqlite::StoreUnreadable for a store that cannot be read or a conversation's
// value that does not decode. Exceptions thrown by the sink itself pass through.
// A workspace's database (workspaceStorage/<hash>/state.vscdb) takes the
// folder its workspace.json names for every message that names none.
void cursor_messages(const std::string& path, const models::MessageSink& sink);

// The same without the workspace's folder.
void cursor_store_messages(const std::string& path, const models::MessageSink& sink);

// The folder that the workspace.json beside `state_path` names (a file://
// folder URI, or the folder of a .code-workspace file); "" when there is none
// or it is not a local folder.
std::string cursor_workspace_folder(const std::string& state_path);

// One table each over an open connection. They return false when the reading
// must end: the sink stopped, or a row could not be stepped to. A query that
// cannot be started gives nothing and returns true.
bool cursor_disk_kv_messages(const std::string& path, sqlite::Database& conn,
                             const models::MessageSink& sink);
bool cursor_item_table_messages(const std::string& path, sqlite::Database& conn,
                                const models::MessageSink& sink);
// The chat panel's tabs (CURSOR_CHAT_DATA_KEY), with row numbers of their own.
bool cursor_chat_data_messages(const std::string& path, sqlite::Database& conn,
                               const models::MessageSink& sink);

// The records of the conversations held inline in one ItemTable value, when
// `key` is composer.composerData or CURSOR_CHAT_DATA_KEY; each carries `line`,
// the row's number. Returns false when the sink stopped.
bool cursor_inline_messages(const std::string& path, std::string_view key, const json::Json& value,
                            std::int64_t line, const models::MessageSink& sink);

// The text of a decoded value for its key: the key's prefix decides which
// members are tried. Not an object, or no member with text: "".
std::string cursor_message_text(const json::Json& value, std::string_view key);
// The text of the first listed member that yields any.
std::string first_cursor_text(const json::Json& value, std::initializer_list<std::string_view> keys);
// One member's readable text; a string holding a JSON document is read as that
// document.
std::string cursor_value_to_text(const json::Json& value);

std::string extract_cursor_thread_id(const json::Json& value);  // "" when none
std::string extract_cursor_role(const json::Json& value);       // "cursor" when none
std::string extract_cursor_timestamp(const json::Json& value);  // "" when none
std::string extract_cursor_cwd(const json::Json& value);        // "" when none
// The first member among text, richText, name, title that yields text,
// compacted to 120 characters; else `fallback`.
std::string extract_cursor_title(const json::Json& value, std::string_view fallback);

}  // namespace wendlow::sources
