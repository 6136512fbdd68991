#pragma once
// Crush keeps each project's sessions in <project>/.crush/crush.db (the
// archived Go OpenCode wrote the same tables to <project>/.opencode/opencode.db):
// sessions, and messages whose `parts` column is a JSON array of typed parts.
// The database is in WAL mode and its newest turns may be in the -wal file
// only, so it is read through a private copy when a -wal exists
// (sqlite/readonly_snapshot.hpp). One record per user or assistant message
// with visible text; the session's title, or for a session still called
// "New Session" (or untitled) the first thing the user asked in it. Like the other database readers it never
// writes and raises no database error: an unreadable store has no messages.

#include <string>

#include "json/json.hpp"
#include "models/message_sink.hpp"

namespace wendlow::sources {

// Hands the records of one crush.db, source "crush", to `sink` until it
// answers false.
void crush_messages(const std::string& path, const models::MessageSink& sink);

// The same for a store of these tables under another source name (the Go
// OpenCode's opencode.db is "opencode-go").
void crush_store_messages(const std::string& path, const std::string& source,
                          const models::MessageSink& sink);

// The visible text of a `parts` array: the `data.text` of its "text" parts,
// joined and compacted; reasoning, tool calls and results, images, binaries
// and finish markers give nothing.
std::string crush_parts_text(const json::Json& parts);

// The project a store belongs to: the folder holding its ".crush" (or
// ".opencode") folder; "" when the store sits elsewhere.
std::string crush_project_dir(const std::string& path);

}  // namespace wendlow::sources
