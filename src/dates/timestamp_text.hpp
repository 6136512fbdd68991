#pragma once
// Timestamps are text. A string is kept as given; a number is read as seconds
// since 1970-01-01 UTC (milliseconds when above 10000000000) and written as
// ISO 8601 UTC ending in "Z".

#include <string>

#include "json/json.hpp"

namespace wendlow::dates {

// A string unchanged; a number (true and false as 1 and 0) as
// YYYY-MM-DDTHH:MM:SS[.ffffff]Z, rounded to the microsecond with ties to even,
// the fraction only when non-zero. A number outside the years 1 to 9999, or not
// finite, gives its own text form. Null, arrays, objects and absent give "".
std::string timestamp_text(const json::Json* value);
std::string timestamp_text(const json::Json& value);

// The same for a number of seconds or milliseconds given as a double; the
// fallback text is `as_given` when no date results.
std::string timestamp_text_of_number(double value, const std::string& as_given);

}  // namespace wendlow::dates
