/*
 * Turns one edge of a time window into seconds since the epoch. Short text that starts with a
 * digit is read as an age counted back from `now_epoch`; the rest must be an ISO date or time. A
 * time without a zone is first read as UTC and then converted again as local wall-clock time. An
 * edge other than `Since` is moved just past the second or day it names, and text that cannot be
 * read gives nullopt.
 */
#include "dates/time_window.hpp"

#include <charconv>

#include "dates/calendar.hpp"

namespace wendlow::dates {

namespace {

std::optional<std::int64_t> parse_age(std::string_view text, std::int64_t now_epoch) {
    std::size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
    // Six digits at most keep the sums far from overflow: 999999 weeks are about 6e11 seconds.
    if (digits == 0 || digits > 6) return std::nullopt;
    std::int64_t count = 0;
    std::from_chars(text.data(), text.data() + digits, count);
    const std::string_view unit = text.substr(digits);
    if (unit == "m") return now_epoch - count * 60;
    if (unit == "h") return now_epoch - count * 3600;
    if (unit == "d") return now_epoch - count * 86400;
    if (unit == "w") return now_epoch - count * 7 * 86400;
    if (unit != "mo") return std::nullopt;
    // Seconds since UTC midnight, from 0 to 86399 also before 1970, where a plain `%` would be
    // negative: -1 gives 86399. The division on the next line is then exact.
    const std::int64_t day_seconds = ((now_epoch % 86400) + 86400) % 86400;
    const CivilDate today = civil_from_days((now_epoch - day_seconds) / 86400);
    // Months are counted from year 0 with January as 0. In March 2024, "5mo" gives 2024 * 12 + 2 -
    // 5 = 24285, which is year 2023 and month 10.
    std::int64_t months = today.year * 12 + (today.month - 1) - count;
    // Rounds down for negative counts too: -1 gives year -1 and month 12, where plain division
    // would give year 0 and month 0.
    const std::int64_t year = months >= 0 ? months / 12 : (months - 11) / 12;
    const auto month = static_cast<unsigned>(months - year * 12 + 1);
    unsigned day = today.day;
    // A day the target month lacks moves back to its last one: a month before 31 March 2024 is 29
    // February. Stopping at 28 also ends the loop for years below 1, which are never valid and are
    // refused next.
    while (day > 28 &&
           !is_valid_civil_date(static_cast<int>(year), static_cast<int>(month), static_cast<int>(day)))
        --day;
    if (year < 1) return std::nullopt;
    return days_from_civil(year, month, day) * 86400 + day_seconds;
}

// The date's own hyphens lie in the first 10 characters, so a sign after them belongs to an
// offset. This relies on `parse_iso_instant` having accepted the text.
bool has_zone(std::string_view text) {
    if (text.size() <= 10) return false;
    const std::string_view time = text.substr(10);
    return time.back() == 'Z' || time.back() == 'z' || time.find('+') != std::string_view::npos ||
           time.find('-') != std::string_view::npos;
}

}  // namespace

std::optional<std::int64_t> parse_window_edge(std::string_view text, WindowEdge edge,
                                              std::int64_t now_epoch) {
    if (text.empty()) return std::nullopt;
    // A full date has 10 characters, so shorter text can only be an age; "2024-1-5" comes here too
    // and fails on its unit.
    if (text[0] >= '0' && text[0] <= '9' && text.size() < 10) return parse_age(text, now_epoch);
    const std::optional<Instant> instant = parse_iso_instant(text);
    if (!instant) return std::nullopt;
    // `floor` drops the fraction downwards before 1970 as well, where a cast would round towards
    // zero.
    std::int64_t epoch = std::chrono::floor<std::chrono::seconds>(*instant).time_since_epoch().count();
    const bool date_only = text.size() == 10;
    if (!has_zone(text)) {
        // Read as UTC above; the same wall-clock reading in local time.
        const std::int64_t day_seconds = ((epoch % 86400) + 86400) % 86400;
        const CivilDate date = civil_from_days((epoch - day_seconds) / 86400);
        const CivilTime civil{static_cast<int>(date.year),
                              static_cast<int>(date.month),
                              static_cast<int>(date.day),
                              static_cast<int>(day_seconds / 3600),
                              static_cast<int>(day_seconds / 60 % 60),
                              static_cast<int>(day_seconds % 60)};
        const std::optional<double> local = local_time_to_epoch(civil);
        if (!local) return std::nullopt;
        epoch = static_cast<std::int64_t>(*local);
    }
    if (edge == WindowEdge::Since) return epoch;
    // One second further, so that the named second lies wholly before the edge, fractions
    // included.
    if (!date_only) return epoch + 1;
    // The next day's local midnight.
    const std::int64_t utc_midnight =
        std::chrono::floor<std::chrono::seconds>(*instant).time_since_epoch().count();
    // Steps by calendar day instead of adding 86400 seconds, because a local day with a daylight
    // saving change is shorter or longer than that.
    const CivilDate next = civil_from_days(utc_midnight / 86400 + 1);
    const std::optional<double> local = local_time_to_epoch(CivilTime{
        static_cast<int>(next.year), static_cast<int>(next.month), static_cast<int>(next.day), 0, 0, 0});
    if (!local) return std::nullopt;
    return static_cast<std::int64_t>(*local);
}

}  // namespace wendlow::dates
