#pragma once
// OpenCode keeps every session in one SQLite database, opencode.db: sessions,
// messages, and the parts that make up each message. This reader hands out one
// record per visible text part of a user or assistant message (one per message
// when the database has no part table). It never writes, and a database it
// cannot read simply has no messages.

#include <optional>
#include <string>

#include "json/json.hpp"
#include "models/message_sink.hpp"
#include "sqlite/connection.hpp"

namespace wendlow::sources {

// Hands the records of one opencode.db to `sink` until the sink answers false.
// No database error leaves it; exceptions thrown by the sink pass through.
void opencode_messages(const std::string& path, const models::MessageSink& sink);
// The same for a fork that keeps OpenCode's tables (Kilo CLI's kilo.db): every
// record gets `source` instead of "opencode".
void opencode_store_messages(const std::string& path, const std::string& source,
                             const models::MessageSink& sink);

// One query each over an open connection: parts joined with their message and
// session, or messages joined with their session. A query that fails gives no
// records; an error while stepping ends the reading there.
void opencode_part_messages(const std::string& path, sqlite::Database& conn, const models::MessageSink& sink,
                            const std::string& source = "opencode");
void opencode_message_rows(const std::string& path, sqlite::Database& conn, const models::MessageSink& sink,
                           const std::string& source = "opencode");

// "user" or "assistant" from the message data, then the part data (members
// role, author, type in that order, exact values only); otherwise "".
std::string opencode_role(const std::optional<json::Json>& message_data,
                          const std::optional<json::Json>& part_data);

// The visible text of one decoded part or message: tool, step and snapshot
// parts give nothing; typed parts give text only for the text types.
std::string opencode_part_text(const std::optional<json::Json>& value);

// Whether the database is worth listing: true when its part table (or, without
// one, its message table) has rows, and also when it cannot be opened or read,
// so that the reader decides; false when it has neither table.
bool opencode_db_has_messages(const std::string& path);

}  // namespace wendlow::sources
