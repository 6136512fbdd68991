#pragma once
// ISO times written without their leading zeros ("2024-1-5T9:05:00Z"). SQLite
// reads a date only as YYYY-MM-DD and a time only as HH:MM[:SS], so such a
// stored time would be outside every window; it is compared through the
// same text with each field padded, while the stored text stays as written.

#include <optional>
#include <string>
#include <string_view>

namespace wendlow::dates {

// The time with its month, day, hour, minute, second and zone hour padded
// to two digits; nullopt when it needed no zero (SQLite reads it as it is)
// or is not a date of four-digit year, month and day.
std::optional<std::string> zero_padded_iso_time(std::string_view stamp);

}  // namespace wendlow::dates
