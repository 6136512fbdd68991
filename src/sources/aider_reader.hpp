#pragma once
// Aider appends every run's chat to .aider.chat.history.md in the project
// (the git root, else the folder it ran in). Each "# aider chat started at
// <local date and time>" line opens a session; "#### " lines are the user's
// (consecutive ones one message), "> " lines are Aider's own tool and status
// output, and the other text up to the next user block is the assistant's
// reply. The file names no ids and no per-message times.

#include <cstdint>
#include <string>
#include <string_view>

#include "models/message_sink.hpp"

namespace wendlow::sources {

inline constexpr std::string_view AIDER_SESSION_HEADER = "# aider chat started at ";

// Hands the records of one chat history file, source "aider", to `sink`.
// Throws models::ReadError when the file cannot be read.
void aider_messages(const std::string& path, const models::MessageSink& sink);

// The session id of the session whose header stands on `header_line` of the
// file at `path`: "aider-" and the first 12 hex digits of the SHA-1 of the
// path, "-" and the line number.
std::string aider_session_id(const std::string& path, std::int64_t header_line);

// The header's local date and time as UTC timestamp text; the text as it
// stands when it is no "YYYY-MM-DD HH:MM:SS" time.
std::string aider_session_time(std::string_view started_at);

}  // namespace wendlow::sources
