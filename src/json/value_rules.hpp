#pragma once
// The small value rules every adapter builds its records with: when a value
// counts as missing ("blank"), "A, else B", and the text form of a scalar.

#include <string>
#include <string_view>

#include "json/json.hpp"

namespace wendlow::json {

// Absent (nullptr), null, false, the number zero, "", [] and {} are blank.
// A string of spaces is not.
bool is_blank(const Json* value);

// `a` unless it is blank, otherwise `b` unchanged (even when blank itself).
const Json* else_value(const Json* a, const Json* b);
inline const Json& else_value(const Json& a, const Json& b) { return *else_value(&a, &b); }

// The text form: a string is itself, an integer its decimal digits, a float the
// shortest round-trip decimal ("0.5", "1700000000000.0", "1e+16"), booleans
// "True"/"False". Null, which no caller takes as text, gives ""; arrays and
// objects (only malformed stores have them where text is expected) give their
// one-line JSON form.
std::string text_form(const Json& value);

// The text form of `value` unless it is blank, otherwise `fallback`.
std::string text_or(const Json* value, std::string_view fallback);

}  // namespace wendlow::json
