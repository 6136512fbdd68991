#pragma once
// The working directory of each session's first message (in the order of
// idx_messages_source_thread: earliest timestamp, then lowest id), as the
// folders where agents that keep their store inside the project are looked
// for. Every refresh asks, so the answer should not cost a read of one row
// per session: the first rows' ids come from the index alone, and their
// folders from the term index's row groups, which hold every row's (source,
// cwd). Rows the groups may not describe (written since the term index was
// last brought up to date, or changed since) are read from `messages`.

#include <optional>
#include <string>
#include <vector>

#include "sqlite/connection.hpp"

namespace wendlow::store {

// The distinct non-empty folders, sorted, of the first message of every
// session of `sources`. Throws DatabaseError.
std::vector<std::string> session_first_cwds(sqlite::Database& db, const std::vector<std::string>& sources);

// Every folder that any message names (non-empty, sorted), a superset of
// session_first_cwds at a fraction of its cost: the row groups' folders,
// with the rows they may not describe read from `messages`; nullopt without
// complete row groups. Throws DatabaseError.
std::optional<std::vector<std::string>> message_cwds(sqlite::Database& db);

// The same, reading every first message's row: the plain form, and the
// answer when the row groups are missing.
std::vector<std::string> session_first_cwds_by_rows(sqlite::Database& db,
                                                    const std::vector<std::string>& sources);

}  // namespace wendlow::store
