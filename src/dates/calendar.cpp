/*
 * Converts between calendar dates, timestamps and seconds since 1970. Both parsers move a position
 * through the text with the small digit readers, give up at the first mismatch and check the date
 * before using it. The lenient one yields separate fields, which a second call turns into epoch
 * seconds by the machine's time zone; the strict one goes straight to a UTC instant. Day counts
 * come from std::chrono, whose results are unspecified for invalid dates, so validation has to
 * precede conversion.
 */
#include "dates/calendar.hpp"

#include <ctime>

#include "unicode/unicode.hpp"

namespace wendlow::dates {

namespace chr = std::chrono;

namespace {

// Reads between `min_count` and `max_count` ASCII digits at `pos`; advances past them.
std::optional<int> read_digits(std::string_view text, std::size_t& pos, std::size_t min_count,
                               std::size_t max_count) {
    std::size_t count = 0;
    int value = 0;
    while (count < max_count && pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
        value = value * 10 + (text[pos] - '0');
        ++pos;
        ++count;
    }
    // `pos` has already moved past the digits that were found, so a caller that wants to go on
    // after a failure must keep its own copy.
    if (count < min_count) return std::nullopt;
    return value;
}

// All or nothing: the digits are read through a copy of the position, and `pos` moves only when
// exactly `count` of them were there.
std::optional<int> read_fixed_digits(std::string_view text, std::size_t& pos, std::size_t count) {
    if (pos + count > text.size()) return std::nullopt;
    std::size_t at = pos;
    const auto value = read_digits(text, at, count, count);
    if (value) pos = at;
    return value;
}

// A mismatch leaves `pos` where it was, which lets a caller try another character at the same
// place.
bool read_char(std::string_view text, std::size_t& pos, char expected) {
    if (pos >= text.size() || text[pos] != expected) return false;
    ++pos;
    return true;
}

}  // namespace

bool is_valid_civil_date(int year, int month, int day) {
    // Out-of-range values are refused before they reach chrono's types,
    // whose constructors leave them unspecified.
    if (year < 1 || year > 32767 || month < 1 || month > 12 || day < 1 || day > 31) return false;
    return chr::year_month_day(chr::year(year), chr::month(static_cast<unsigned>(month)),
                               chr::day(static_cast<unsigned>(day)))
        .ok();
}

// The date must already be valid, and the year is narrowed to int before chrono sees it.
// 1970-01-01 gives 0 and 1969-12-31 gives -1.
std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day) {
    const chr::sys_days date{chr::year(static_cast<int>(year)) / chr::month(month) / chr::day(day)};
    return date.time_since_epoch().count();
}

CivilDate civil_from_days(std::int64_t days) {
    const chr::year_month_day date{chr::sys_days(chr::days(days))};
    return {static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
            static_cast<unsigned>(date.day())};
}

std::optional<CivilTime> parse_civil_time(std::string_view timestamp) {
    // For a full-width stamp the cut drops fraction and zone: "2024-01-05T10:20:30.123Z" is read
    // as "2024-01-05T10:20:30". A shorter one keeps its tail, so "2024-1-5T1:2:3Z" fails below
    // because the "Z" is left over.
    const std::string_view text = unicode::codepoint_prefix(timestamp, 19);
    std::size_t pos = 0;
    auto year = read_digits(text, pos, 4, 4);
    if (!year || !read_char(text, pos, '-')) return std::nullopt;
    auto month = read_digits(text, pos, 1, 2);
    if (!month || !read_char(text, pos, '-')) return std::nullopt;
    auto day = read_digits(text, pos, 1, 2);
    if (!day) return std::nullopt;
    if (!read_char(text, pos, 'T') && !read_char(text, pos, 't')) return std::nullopt;
    auto hour = read_digits(text, pos, 1, 2);
    if (!hour || !read_char(text, pos, ':')) return std::nullopt;
    auto minute = read_digits(text, pos, 1, 2);
    if (!minute || !read_char(text, pos, ':')) return std::nullopt;
    auto second = read_digits(text, pos, 1, 2);
    if (!second || pos != text.size()) return std::nullopt;
    const CivilTime t{*year, *month, *day, *hour, *minute, *second};
    // Seconds of 60 and 61 pass here; mktime later carries them into the next minute.
    if (t.hour > 23 || t.minute > 59 || t.second > 61) return std::nullopt;
    if (!is_valid_civil_date(t.year, t.month, t.day)) return std::nullopt;
    return t;
}

std::optional<double> local_time_to_epoch(const CivilTime& time) {
    std::tm tm{};
    // std::tm counts years from 1900 and months from 0, so March 2024 becomes 124 and 2.
    tm.tm_year = time.year - 1900;
    tm.tm_mon = time.month - 1;
    tm.tm_mday = time.day;
    tm.tm_hour = time.hour;
    tm.tm_min = time.minute;
    tm.tm_sec = time.second;
    tm.tm_isdst = -1;  // let the zone's rules decide daylight saving
    tm.tm_wday = -1;   // mktime sets it on success; -1 is also a valid result
    const std::time_t seconds = std::mktime(&tm);
    // In a UTC zone 1969-12-31T23:59:59 really is -1, but mktime then sets the weekday to 3, so it
    // is not taken for a failure.
    if (seconds == static_cast<std::time_t>(-1) && tm.tm_wday == -1) return std::nullopt;
    return static_cast<double>(seconds);
}

std::optional<Instant> parse_iso_instant(std::string_view stamp) {
    std::size_t pos = 0;
    const auto year = read_fixed_digits(stamp, pos, 4);
    // The length is tested before the character is read, and the read itself moves past the
    // hyphen.
    if (!year || pos >= stamp.size() || stamp[pos++] != '-') return std::nullopt;
    const auto month = read_fixed_digits(stamp, pos, 2);
    if (!month || pos >= stamp.size() || stamp[pos++] != '-') return std::nullopt;
    const auto day = read_fixed_digits(stamp, pos, 2);
    if (!day || !is_valid_civil_date(*year, *month, *day)) return std::nullopt;

    int hour = 0, minute = 0, second = 0;
    std::int64_t micros = 0;
    std::int64_t offset_seconds = 0;
    // A bare date skips this block and stands for midnight UTC.
    if (pos < stamp.size()) {
        const char sep = stamp[pos++];
        if (sep != 'T' && sep != 't' && sep != ' ') return std::nullopt;
        const auto h = read_fixed_digits(stamp, pos, 2);
        if (!h) return std::nullopt;
        hour = *h;
        // Each finer field is nested in the coarser one, so a fraction can follow only seconds,
        // while a zone may follow hours, minutes or seconds.
        if (pos < stamp.size() && stamp[pos] == ':') {
            ++pos;
            const auto m = read_fixed_digits(stamp, pos, 2);
            if (!m) return std::nullopt;
            minute = *m;
            if (pos < stamp.size() && stamp[pos] == ':') {
                ++pos;
                const auto s = read_fixed_digits(stamp, pos, 2);
                if (!s) return std::nullopt;
                second = *s;
                if (pos < stamp.size() && (stamp[pos] == '.' || stamp[pos] == ',')) {
                    ++pos;
                    std::size_t digits = 0;
                    while (pos < stamp.size() && stamp[pos] >= '0' && stamp[pos] <= '9') {
                        // Digits past the sixth are consumed but not added, which truncates the
                        // fraction and keeps `micros` below one million however long it is.
                        if (digits < 6) micros = micros * 10 + (stamp[pos] - '0');
                        ++digits;
                        ++pos;
                    }
                    if (digits == 0) return std::nullopt;
                    // Scales short fractions to microseconds: ".25" leaves 25 after two digits,
                    // and four more multiplications give 250000.
                    for (std::size_t i = digits; i < 6; ++i) micros *= 10;
                }
            }
        }
        // A second of 60 is refused here, unlike in parse_civil_time.
        if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
        if (pos < stamp.size() && (stamp[pos] == 'Z' || stamp[pos] == 'z')) {
            ++pos;
        } else if (pos < stamp.size() && (stamp[pos] == '+' || stamp[pos] == '-')) {
            const int sign = stamp[pos++] == '-' ? -1 : 1;
            const auto oh = read_fixed_digits(stamp, pos, 2);
            if (!oh) return std::nullopt;
            int om = 0;
            if (pos < stamp.size() && stamp[pos] == ':') ++pos;
            if (pos < stamp.size()) {
                const auto m = read_fixed_digits(stamp, pos, 2);
                if (!m) return std::nullopt;
                om = *m;
            }
            if (*oh > 23 || om > 59) return std::nullopt;
            // The sign covers hours and minutes together, so "-03:30" is -12600 seconds.
            offset_seconds = sign * (*oh * 3600 + om * 60);
        }
        if (pos != stamp.size()) return std::nullopt;
    }
    const std::int64_t days =
        days_from_civil(*year, static_cast<unsigned>(*month), static_cast<unsigned>(*day));
    // The offset is subtracted to reach UTC: 10:00 at +02:00 is 36000 - 7200 = 28800 seconds, or
    // 08:00. The 64-bit day count keeps the product from overflowing int.
    const std::int64_t seconds = days * 86400 + hour * 3600 + minute * 60 + second - offset_seconds;
    return Instant(chr::seconds(seconds) + chr::microseconds(micros));
}

std::int64_t age_seconds(chr::system_clock::time_point then, chr::system_clock::time_point now) {
    // duration_cast truncates toward zero, as whole seconds of age should.
    const auto age = chr::duration_cast<chr::seconds>(now - then).count();
    // A clock set back, or a stamp from the future, gives 0 rather than a negative age.
    return age < 0 ? 0 : age;
}

}  // namespace wendlow::dates
