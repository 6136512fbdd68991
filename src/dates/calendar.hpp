#pragma once
// The calendar, on std::chrono: the proleptic Gregorian calendar's valid
// dates, days since 1970-01-01 and back, reading ISO 8601 timestamps (strictly
// as instants, leniently as local wall-clock readings) and ages.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

namespace wendlow::dates {

struct CivilDate {
    std::int64_t year = 0;
    unsigned month = 0;  // 1-12
    unsigned day = 0;    // 1-31
};

// True for a date that exists: years 1 to 32767, months 1 to 12, and a day of
// that month ("2024-2-29" yes, "2023-2-29" and "2024-4-31" no).
bool is_valid_civil_date(int year, int month, int day);

// Days since 1970-01-01 of a valid date (negative before it).
std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day);

// The date a number of days after 1970-01-01 (before it when negative), for
// dates of the years -32767 to 32767.
CivilDate civil_from_days(std::int64_t days);

// A calendar date and time as read from a timestamp, without a time zone.
struct CivilTime {
    int year = 0;
    int month = 0;   // 1-12
    int day = 0;     // 1-31
    int hour = 0;    // 0-23
    int minute = 0;  // 0-59
    int second = 0;  // 0-61
};

// Reads the first 19 characters of a timestamp as YYYY-M-DTH:M:S (one or two
// digits for every field after the year, "T" in either case, nothing left over
// within those 19 characters). Answers nullopt for anything else, including a
// day that does not exist in its month.
std::optional<CivilTime> parse_civil_time(std::string_view timestamp);

// Converts a wall-clock reading in the machine's local time zone (daylight
// saving rules included) to seconds since the epoch; nullopt when the time
// cannot be represented.
std::optional<double> local_time_to_epoch(const CivilTime& time);

// A point in time to the microsecond.
using Instant = std::chrono::sys_time<std::chrono::microseconds>;

// Reads "YYYY-MM-DD", optionally followed by "T", "t" or " " and "HH",
// "HH:MM" or "HH:MM:SS" with a fraction after "." or "," (digits past the
// sixth ignored), then optionally "Z"/"z" or an offset "+HH", "+HHMM",
// "+HH:MM" (or "-"). Without an offset the time is UTC. Nothing may follow;
// fields have exactly their width; the date must exist. nullopt otherwise.
std::optional<Instant> parse_iso_instant(std::string_view stamp);

// Whole seconds from `then` to `now`, truncated toward zero; 0 when `then`
// lies in the future.
std::int64_t age_seconds(std::chrono::system_clock::time_point then,
                         std::chrono::system_clock::time_point now);

}  // namespace wendlow::dates
