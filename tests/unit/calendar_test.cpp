// Calendar arithmetic on std::chrono, checked against the hand-written day
// counting it replaced, over many random dates.

#include "dates/calendar.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>

namespace dates = wendlow::dates;

namespace {

// The reference: days since 1970-01-01 of a proleptic Gregorian date, and back
// (Howard Hinnant's formulas), and the length of a month.
std::int64_t reference_days_from_civil(std::int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, so January and February belong to the year before and a leap
    // day is the last day of its year.
    y -= m <= 2;
    // Division truncates toward zero, so negative years are shifted by 399 to round down: year -1
    // gives era -1, not 0. This keeps `yoe` within 0 to 399.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // March becomes month 0 and February 11. Adding -3 to an unsigned value wraps round to the
    // right result.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 400 years have 146097 days, and 719468 days lie between 0000-03-01 and the epoch. For
    // 1970-01-01, era 4 and day 135080 within it give 584388 + 135080 - 719468 = 0.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

dates::CivilDate reference_civil_from_days(std::int64_t days) {
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto doe = static_cast<unsigned>(days - era * 146097);
    // Takes the leap days out before dividing by 365. For day 0, `doe` is 135080, and (135080 - 92
    // + 3 - 0) / 365 gives 369, thus the March-based year 1969; January then moves it to 1970 in
    // the return.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t year = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned day = doy - (153 * mp + 2) / 5 + 1;
    const unsigned month = mp < 10 ? mp + 3 : mp - 9;
    return {month <= 2 ? year + 1 : year, month, day};
}

bool reference_valid_date(int year, int month, int day) {
    static constexpr int DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month is checked before it is used as an index into DAYS. There is no upper limit for
    // the year.
    if (year < 1 || month < 1 || month > 12 || day < 1) return false;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return day <= (month == 2 && leap ? 29 : DAYS[month - 1]);
}

// 0001-01-01 and 9999-12-31, the dates a timestamp text can show.
const std::int64_t FIRST_DAY = reference_days_from_civil(1, 1, 1);
const std::int64_t LAST_DAY = reference_days_from_civil(9999, 12, 31);

TEST(Calendar, DayCountsMatchTheReferenceOverRandomDates) {
    // A fixed seed, so a failing day turns up again on the next run.
    std::mt19937_64 random(20240229);
    // Goes 1000 days past both ends, so years before 1 and after 9999 are compared as well.
    std::uniform_int_distribution<std::int64_t> any_day(FIRST_DAY - 1000, LAST_DAY + 1000);
    for (int i = 0; i < 200000; ++i) {
        const std::int64_t day = any_day(random);
        const dates::CivilDate expected = reference_civil_from_days(day);
        const dates::CivilDate actual = dates::civil_from_days(day);
        ASSERT_EQ(actual.year, expected.year) << day;
        ASSERT_EQ(actual.month, expected.month) << day;
        ASSERT_EQ(actual.day, expected.day) << day;
        ASSERT_EQ(dates::days_from_civil(expected.year, expected.month, expected.day), day) << day;
        // Converts the reference's own date back, so that an error in one of the two reference
        // formulas cannot pass unnoticed.
        ASSERT_EQ(reference_days_from_civil(expected.year, expected.month, expected.day), day) << day;
    }
}

TEST(Calendar, EveryDayAroundTheEpochAndTheEdgesMatchesTheReference) {
    // Day -1 is 1969-12-31 and 11016 is 2000-02-29, the leap day of a century year. With 800 days
    // on each side, every window spans more than two years.
    for (const std::int64_t centre : {FIRST_DAY, std::int64_t{-1}, std::int64_t{11016}, LAST_DAY}) {
        for (std::int64_t day = centre - 800; day <= centre + 800; ++day) {
            const dates::CivilDate expected = reference_civil_from_days(day);
            const dates::CivilDate actual = dates::civil_from_days(day);
            ASSERT_EQ(actual.year, expected.year) << day;
            ASSERT_EQ(actual.month, expected.month) << day;
            ASSERT_EQ(actual.day, expected.day) << day;
        }
    }
}

TEST(Calendar, ValidDatesMatchTheReferenceOverRandomFields) {
    std::mt19937 random(1970);
    std::uniform_int_distribution<int> year(-5, 10004), month(-1, 14), day(-1, 99);
    for (int i = 0; i < 200000; ++i) {
        const int y = year(random), m = month(random), d = day(random);
        ASSERT_EQ(dates::is_valid_civil_date(y, m, d), reference_valid_date(y, m, d))
            << y << "-" << m << "-" << d;
    }
    // Random days rarely hit the end of a month, so days 27 to 32 are tried for each one. 1900 and
    // 2100 are not leap years, 2000 is.
    for (int y : {1900, 2000, 2023, 2024, 2100, 9999})
        for (int m = 1; m <= 12; ++m)
            for (int d = 27; d <= 32; ++d)
                ASSERT_EQ(dates::is_valid_civil_date(y, m, d), reference_valid_date(y, m, d))
                    << y << "-" << m << "-" << d;
}

TEST(Calendar, IsoInstantsCountFromTheEpochInUtc) {
    using std::chrono::microseconds;
    using std::chrono::seconds;
    struct Case {
        const char* stamp;
        std::int64_t micros;
    };
    // A stamp without a zone is taken as UTC, and a space or a lower-case "z" is accepted. The
    // last case is 11016 days of 86400 seconds plus 45000 for 12:30, so 951827400 seconds.
    const Case cases[] = {
        {"1970-01-01", 0},
        {"1970-01-02T00:00:01Z", 86401000000},
        {"1970-01-01T01:00:00+01:00", 0},
        {"1969-12-31 23:59:59.5z", -500000},
        {"2000-02-29T12:30", 951827400000000},
    };
    for (const Case& c : cases) {
        const auto instant = dates::parse_iso_instant(c.stamp);
        ASSERT_TRUE(instant.has_value()) << c.stamp;
        EXPECT_EQ(instant->time_since_epoch().count(), c.micros) << c.stamp;
    }
    for (const char* bad : {"2023-02-29", "2024-1-01", "2024-01-01T", "2024-01-01T10:00Zx", ""})
        EXPECT_FALSE(dates::parse_iso_instant(bad).has_value()) << bad;
}

TEST(Calendar, AgesAreWholeSecondsAndNeverNegative) {
    using std::chrono::milliseconds;
    const std::chrono::system_clock::time_point then{milliseconds(10'000)};
    // 1999 ms is cut to 1 second, not rounded to 2; a `now` before `then` gives 0 instead of -5.
    EXPECT_EQ(dates::age_seconds(then, then + milliseconds(1999)), 1);
    EXPECT_EQ(dates::age_seconds(then, then - milliseconds(5000)), 0);
}

}  // namespace
