#pragma once
// Whole JSON documents beside or instead of a transcript: session files that
// an agent rewrites in place, and the small index files that name a session's
// title or folder.

#include <optional>
#include <string>

#include "json/json.hpp"

namespace wendlow::sources {

// The JSON document in the file at `path`. Throws models::ReadError naming the
// path and the reason when it is no regular file, is larger than
// extract::MAX_LINE_BYTES, cannot be read, or does not hold one JSON value.
json::Json read_json_file(const std::string& path);

// The same, for a companion file that may be missing or broken: nullopt then.
std::optional<json::Json> read_json_file_if_any(const std::string& path);

// The whole text of a companion file, or nullopt when there is no readable
// regular file at `path`.
std::optional<std::string> read_text_file_if_any(const std::string& path);

}  // namespace wendlow::sources
