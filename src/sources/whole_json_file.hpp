#pragma once
// Stores that rewrite one JSON document per session instead of appending lines
// (Cline, Roo Code). Such a file is read whole: it is one value.

#include <optional>
#include <string>

#include "json/json.hpp"

namespace wendlow::sources {

// The JSON value of the file at `path`. Throws models::ReadError naming the
// path and the reason when it is no regular file or cannot be read; nullopt
// when it holds no valid JSON (a file caught half-written gives no records and
// is read again once it changes).
std::optional<json::Json> read_json_file(const std::string& path);

// The same for a companion file that may be missing or unreadable: nullopt
// then, with no error.
std::optional<json::Json> read_optional_json_file(const std::string& path);

}  // namespace wendlow::sources
