#include "dates/local_zone.hpp"

#include <cstdint>
#include <ctime>

namespace wendlow::dates {

namespace {

// Further than any two offsets a zone has ever had lie apart (26 hours today,
// about 31 with the old local mean times): a second reading of the same wall
// clock can only lie within this distance of the first.
constexpr std::int64_t kOffsetReach = 3 * 86400;

// Seconds since the epoch of a wall-clock reading taken as UTC; seconds 60
// and 61 run into the next minute, as `mktime` counts them.
std::int64_t wall_seconds(const CivilTime& time) {
    return days_from_civil(time.year, static_cast<unsigned>(time.month), static_cast<unsigned>(time.day)) *
               86400 +
           time.hour * 3600 + time.minute * 60 + time.second;
}

std::int64_t wall_seconds(const std::tm& tm) {
    return days_from_civil(static_cast<std::int64_t>(tm.tm_year) + 1900, static_cast<unsigned>(tm.tm_mon + 1),
                           static_cast<unsigned>(tm.tm_mday)) *
               86400 +
           tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec;
}

std::optional<std::tm> local_reading(std::int64_t seconds) {
    const auto t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    if (localtime_r(&t, &tm) == nullptr) return std::nullopt;
    return tm;
}

std::optional<long> offset_at(std::int64_t seconds) {
    const auto tm = local_reading(seconds);
    if (!tm) return std::nullopt;
    return tm->tm_gmtoff;
}

// The instant the zone reads as `wall` when the zone's offset there is
// `offset`, if it reads so and no other instant can: the offset is the same
// from `kOffsetReach` before to `kOffsetReach` after it.
std::optional<std::int64_t> sole_instant(std::int64_t wall, long offset) {
    const std::int64_t candidate = wall - offset;
    const auto reading = local_reading(candidate);
    if (!reading || reading->tm_gmtoff != offset || wall_seconds(*reading) != wall) return std::nullopt;
    if (offset_at(candidate - kOffsetReach) != offset || offset_at(candidate + kOffsetReach) != offset)
        return std::nullopt;
    return candidate;
}

}  // namespace

void load_local_zone() { tzset(); }

std::optional<double> local_time_to_epoch_loaded(const CivilTime& time) {
    const std::int64_t wall = wall_seconds(time);
    // The offset at the wall reading taken as UTC is at most a day off the
    // instant; the offset at the first guess is the one to try next.
    if (const auto first = offset_at(wall)) {
        if (const auto instant = sole_instant(wall, *first)) return static_cast<double>(*instant);
        if (const auto second = offset_at(wall - *first); second && *second != *first) {
            if (const auto instant = sole_instant(wall, *second)) return static_cast<double>(*instant);
        }
    }
    return local_time_to_epoch(time);
}

}  // namespace wendlow::dates
