#pragma once
// The one transcript file a session is reopened from, for the agents that
// reopen a file rather than an id. A session whose rows sit in several files
// (a copy, a fork that kept the session's id) is reopened from the file of
// its latest row: the one the agent wrote last, which holds the newest
// turns. Every command that prints the command asks here, or takes the last
// of the session's rows in this same order, so none disagrees with another.

#include <string>

#include "sqlite/connection.hpp"

namespace wendlow::store {

// The path of the session's latest row (by timestamp, then row id); "" for a
// session without rows. Throws sqlite::DatabaseError.
std::string session_resume_file(sqlite::Database& db, const std::string& source,
                                const std::string& thread_id);

// The one folder a session belongs to: the working directory of its earliest
// row that names one (by timestamp, then row id). Claude Code records the
// shell's folder on every message and files the session under the folder it
// started in, so the folder of the best-matching message would change with
// the query and may not be where the agent finds the session again. Search,
// pick, brief, resume and the tool server all show this one. "" when no row
// names a folder. Throws sqlite::DatabaseError.
std::string session_folder(sqlite::Database& db, const std::string& source, const std::string& thread_id);

}  // namespace wendlow::store
