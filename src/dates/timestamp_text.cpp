/*
 * Turns JSON values into timestamp text. Strings pass through unchecked, while numbers and
 * booleans go through one conversion that picks the unit, splits off microseconds, normalises them
 * and formats the date. The value's own text form travels along as the fallback for numbers that
 * give no date.
 */
#include "dates/timestamp_text.hpp"

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "dates/calendar.hpp"
#include "json/value_rules.hpp"

namespace wendlow::dates {

using json::Json;
using json::JsonKind;

namespace {

// The comparison is strict and ignores the sign: 1700000000000 is read as 1700000000 seconds,
// while exactly 10000000000 and large negative values stay seconds.
constexpr double MILLISECONDS_ABOVE = 10000000000.0;
// 0001-01-01T00:00:00Z and 10000-01-01T00:00:00Z in seconds since 1970.
constexpr std::int64_t FIRST_SECOND = -62135596800LL;
constexpr std::int64_t END_SECOND = 253402300800LL;

}  // namespace

std::string timestamp_text_of_number(double value, const std::string& as_given) {
    if (!std::isfinite(value)) return as_given;
    double seconds = value > MILLISECONDS_ABOVE ? value / 1000.0 : value;
    // Whole seconds and the fraction apart, so that large times keep their
    // microseconds; the fraction is rounded half to even like the integer part never is.
    double whole_part;
    // modf truncates toward zero and gives both parts the value's sign, so -1.5 splits into -1 and
    // -0.5.
    double fraction = std::modf(seconds, &whole_part);
    // A rough check that must precede the cast, because converting a double too large for the
    // integer type is undefined. The exact check waits until rounding has settled the second.
    if (whole_part < static_cast<double>(FIRST_SECOND) - 1 || whole_part > static_cast<double>(END_SECOND)) {
        return as_given;
    }
    auto whole = static_cast<std::int64_t>(whole_part);
    auto micros = static_cast<std::int64_t>(std::nearbyint(fraction * 1e6));
    // Rounding can fill up a second: a fraction of 0.9999999 becomes 1000000 microseconds and is
    // carried over.
    if (micros >= 1000000) {
        whole += 1;
        micros -= 1000000;
    } else if (micros < 0) {
        // Borrows a second so the microseconds are not negative: -1.5 becomes -2 and 500000,
        // written as 1969-12-31T23:59:58.500000Z.
        whole -= 1;
        micros += 1000000;
    }
    if (whole < FIRST_SECOND || whole >= END_SECOND) return as_given;

    // Integer division truncates toward zero, so negative values are shifted first to round down:
    // -1 gives day -1 and second 86399, which is 23:59:59.
    std::int64_t days = whole >= 0 ? whole / 86400 : (whole - 86399) / 86400;
    std::int64_t second_of_day = whole - days * 86400;
    CivilDate date = civil_from_days(days);
    char text[40];
    int n = std::snprintf(
        text, sizeof text, "%04lld-%02u-%02uT%02lld:%02lld:%02lld", static_cast<long long>(date.year),
        date.month, date.day, static_cast<long long>(second_of_day / 3600),
        static_cast<long long>(second_of_day / 60 % 60), static_cast<long long>(second_of_day % 60));
    if (micros != 0) {
        n += std::snprintf(text + n, sizeof text - static_cast<std::size_t>(n), ".%06lld",
                           static_cast<long long>(micros));
    }
    std::string result(text, static_cast<std::size_t>(n));
    result += 'Z';
    return result;
}

std::string timestamp_text(const Json& value) {
    switch (value.kind) {
        case JsonKind::String:
            return value.text;
        case JsonKind::Bool:
            return timestamp_text_of_number(value.boolean ? 1.0 : 0.0, json::text_form(value));
        case JsonKind::Integer:
        case JsonKind::Number:
            return timestamp_text_of_number(value.number, json::text_form(value));
        default:
            return {};
    }
}

// A null pointer stands for an absent value and gives "".
std::string timestamp_text(const Json* value) { return value ? timestamp_text(*value) : std::string(); }

}  // namespace wendlow::dates
