#pragma once
// The twelve stored columns of a message after its id, in table order, as
// both the insert and the rewrite of a row bind them.

#include <string>

#include "models/thread_message.hpp"
#include "sqlite/connection.hpp"

namespace wendlow::store {

// Binds doc_key, source, thread_id, message_id, path, line, timestamp, role,
// cwd, title, text and metadata_json to parameters `first` to `first` + 11.
inline void bind_message_columns(sqlite::Statement& statement, int first,
                                 const models::ThreadMessage& message, const std::string& doc_key,
                                 const std::string& metadata_json) {
    statement.bind(first, doc_key)
        .bind(first + 1, message.source)
        .bind(first + 2, message.thread_id)
        .bind(first + 3, message.message_id)
        .bind(first + 4, message.path)
        .bind(first + 5, message.line)
        .bind(first + 6, message.timestamp)
        .bind(first + 7, message.role)
        .bind(first + 8, message.cwd)
        .bind(first + 9, message.title)
        .bind(first + 10, message.text)
        .bind(first + 11, metadata_json);
}

}  // namespace wendlow::store
