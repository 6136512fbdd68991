#pragma once
// Goose keeps its sessions in sessions/sessions.db (from 1.10) and, before
// that, in one sessions/<name>.jsonl file per session (a metadata line, then
// one message per line). Messages hold a `content` list of typed parts; only
// their "text" parts are visible text, and a message whose metadata says
// userVisible false (summaries, hidden context) is not shown to the user and
// gives no record. The database is read like Crush's, through a private copy
// when a -wal exists; it never raises database errors.

#include <string>

#include "json/json.hpp"
#include "models/message_sink.hpp"

namespace wendlow::sources {

// Either store: a path ending in ".jsonl" is read as a legacy session file
// (read errors propagate as models::ReadError), anything else as sessions.db.
void goose_messages(const std::string& path, const models::MessageSink& sink);

void goose_db_messages(const std::string& path, const models::MessageSink& sink);
void goose_jsonl_messages(const std::string& path, const models::MessageSink& sink);

// False only when the message metadata (an object) has userVisible false.
bool goose_user_visible(const json::Json* metadata);

}  // namespace wendlow::sources
