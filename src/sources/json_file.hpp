#pragma once
// Whole JSON documents beside or instead of a transcript: session files that
// an agent rewrites in place, and the small index files that name a session's
// title or folder.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "json/json.hpp"

namespace wendlow::sources {

// The JSON document in the file at `path`. Throws models::ReadError naming the
// path and the reason when it is no regular file, is larger than
// extract::MAX_LINE_BYTES, cannot be read, or does not hold one JSON value.
json::Json read_json_file(const std::string& path);

// read_json_file for a document whose bulk is the array member `array_name`
// of its root object: its items may be handed to `on_item` while the file is
// read (json::try_parse_json_streaming), and the rest comes back; each item
// reaches the caller once, through `on_item` or in the returned array.
json::Json read_json_file_streaming(const std::string& path, std::string_view array_name,
                                    const std::function<void(json::Json&&)>& on_item);
// The same for a document that is itself the array (a root array's items
// are handed out, json::try_parse_json_streaming_array) or, when it is an
// object, holds it as the member `array_name`.
json::Json read_json_file_streaming_array(const std::string& path, std::string_view array_name,
                                          const std::function<void(json::Json&&)>& on_item);

// The same, for a companion file that may be missing or broken: nullopt then.
std::optional<json::Json> read_json_file_if_any(const std::string& path);

// The whole text of a companion file, or nullopt when there is no readable
// regular file at `path`.
std::optional<std::string> read_text_file_if_any(const std::string& path);

}  // namespace wendlow::sources
