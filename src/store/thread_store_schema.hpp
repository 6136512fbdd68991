#pragma once
// The index schema and the opening of its connection. Every statement is
// conditional, so the whole set runs at each opening: an older database gains
// what it lacks and existing tables are never altered.

#include <string>

#include "sqlite/connection.hpp"

namespace wendlow::store {

// The full-text table has external content: it stores only the index and
// reads column values from `messages` by id. It has no triggers and changes
// only through the 'rebuild' command.
inline constexpr const char* SCHEMA_SQL = R"sql(
CREATE TABLE IF NOT EXISTS messages (
    id INTEGER PRIMARY KEY,
    doc_key TEXT NOT NULL UNIQUE,
    source TEXT NOT NULL,
    thread_id TEXT NOT NULL,
    message_id TEXT NOT NULL,
    path TEXT NOT NULL,
    line INTEGER NOT NULL,
    timestamp TEXT NOT NULL,
    role TEXT NOT NULL,
    cwd TEXT NOT NULL,
    title TEXT NOT NULL,
    text TEXT NOT NULL,
    metadata_json TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS indexed_files (
    source TEXT NOT NULL,
    path TEXT NOT NULL,
    mtime_ns INTEGER NOT NULL,
    size INTEGER NOT NULL,
    message_count INTEGER NOT NULL,
    indexed_at TEXT NOT NULL DEFAULT current_timestamp,
    PRIMARY KEY (source, path)
);
CREATE VIRTUAL TABLE IF NOT EXISTS messages_fts USING fts5(
    text, title, cwd, source, role,
    content='messages', content_rowid='id'
);
CREATE TABLE IF NOT EXISTS source_refresh_state (
    source TEXT PRIMARY KEY,
    last_checked_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_messages_source_path ON messages (source, path);
CREATE INDEX IF NOT EXISTS idx_messages_source_thread ON messages (source, thread_id, timestamp, id);
CREATE INDEX IF NOT EXISTS idx_messages_source_thread_message ON messages (source, thread_id, message_id);
)sql";

// Makes the folder private, opens (creating) the database at `path` in
// write-ahead-log mode and runs the schema, each statement committed at once.
// Throws DatabaseError naming the path (a directory, not a database, no FTS5)
// or std::filesystem::filesystem_error when the folder cannot be made.
sqlite::Database open_index_database(const std::string& path);

}  // namespace wendlow::store
