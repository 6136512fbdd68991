#pragma once
// The small value rules every adapter builds its records with: when a value
// counts as missing ("blank"), "A, else B", the text form of a scalar, the file
// stem of a path and the folder name of a working directory.

#include <cstdint>
#include <string>
#include <string_view>

#include "json/json.hpp"
#include "paths/path_order.hpp"

namespace wendlow::extract {

// Absent (nullptr), null, false, the number zero, "", [] and {} are blank.
// A string of spaces is not.
bool is_blank(const json::Json* value);

// `a` unless it is blank, otherwise `b` unchanged (even when blank itself).
const json::Json* else_value(const json::Json* a, const json::Json* b);

// The text form: a string is itself, an integer its decimal digits, a float the
// shortest round-trip decimal ("0.5", "1700000000000.0", "1e+16"), booleans
// "True"/"False". Null, which no caller takes as text, gives ""; arrays and
// objects (only malformed stores have them where text is expected) give their
// one-line JSON form.
std::string text_form(const json::Json& value);

// The text form of `value` unless it is blank, otherwise `fallback`.
std::string text_or(const json::Json* value, std::string_view fallback);


// The file name without its last extension: "history" for history.jsonl; a
// name that starts with a dot and has no other dot is its own stem.
std::string file_stem(std::string_view path, paths::PathStyle style = paths::host_path_style());

// The last component of a working directory after dropping trailing
// separators; a root ("/", "C:\") has the empty name.
std::string cwd_folder_name(std::string_view cwd, paths::PathStyle style = paths::host_path_style());

// "{file stem}:{line}", the id of a message whose store gives none.
std::string stem_line_id(std::string_view stem, std::int64_t line);

}  // namespace wendlow::extract
