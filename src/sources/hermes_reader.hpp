#pragma once
// Hermes agent keeps every session in <home>/state.db (SQLite in WAL mode:
// sessions, and messages ordered by id), <home> being $HERMES_HOME or
// ~/.hermes, and each profile a home of its own under <home>/profiles/<name>.
// Beside the database, <home>/sessions/ holds older or side copies: the CLI's
// session_<id>.json logs ({session_id, session_start, messages[{role,
// content}]}, no time per message) and the gateway's <id>.jsonl transcripts
// (a session_meta line, then {role, content, timestamp} lines), with
// sessions.json naming the gateway's sessions. Times in those files are the
// machine's wall clock without a zone.
//
// Only user and assistant turns with text are kept: tool results, system and
// session_meta rows, reasoning, assistant turns that only called tools, rows
// a later schema marks inactive or hidden. A session the database holds is
// read from it alone, so that its copy in sessions/ does not count twice.

#include <string>
#include <vector>

#include "models/message_sink.hpp"
#include "paths/path_order.hpp"
#include "sources/builtin_source.hpp"
#include "sources/catalogue_roots.hpp"

namespace wendlow::sources {

// Any of the three stores, told by the name: ".jsonl" a gateway transcript,
// ".json" a CLI log, anything else state.db. The files in sessions/ raise
// models::ReadError when they cannot be read; the database raises
// sqlite::StoreUnreadable.
void hermes_messages(const std::string& path, const models::MessageSink& sink);

void hermes_db_messages(const std::string& path, const models::MessageSink& sink);
void hermes_log_messages(const std::string& path, const models::MessageSink& sink);
void hermes_gateway_messages(const std::string& path, const models::MessageSink& sink);

// Every Hermes home: $HERMES_HOME when set, else ~/.hermes and the local
// AppData folder's hermes; then each home's profiles/<name>.
std::vector<std::string> hermes_homes(const Roots& roots, paths::PathStyle style);

// The stores of every home: state.db, then sessions/session_*.json and
// sessions/*.jsonl.
ListFiles hermes_paths;

// hermes_messages as the table of sources calls it.
ReadFile read_hermes;

}  // namespace wendlow::sources
