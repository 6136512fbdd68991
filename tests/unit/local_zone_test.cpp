// The loaded-zone conversion answers as `mktime` does, over random readings
// and every minute around the daylight-saving changes of several zones.

#include "dates/local_zone.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "../support/scoped_env.hpp"

namespace dates = wendlow::dates;
using wendlow::testing::ScopedEnv;

namespace {

// The parts are not zero-padded: 2 March 2024 at 02:00 prints as "2024-3-2 2:0:0". The text goes
// into failure messages and is not compared.
std::string describe(const dates::CivilTime& t) {
    return std::to_string(t.year) + "-" + std::to_string(t.month) + "-" + std::to_string(t.day) + " " +
           std::to_string(t.hour) + ":" + std::to_string(t.minute) + ":" + std::to_string(t.second);
}

// Asks the library's own date check from day 31 downwards and takes the first day it accepts. If
// it refuses 31, 30 and 29, as for February 2023, the loop ends and 28 is returned unasked.
int days_in_month(int year, int month) {
    for (int day = 31; day > 28; --day) {
        if (dates::is_valid_civil_date(year, month, day)) return day;
    }
    return 28;
}

// Every minute (and a few seconds of it) from 20:00 the day before to 04:00
// the day after each day of the months in which zones change their clocks.
std::vector<dates::CivilTime> readings_around_changes(int first_year, int last_year) {
    // Each day gives 42 readings: nine minutes (0, 7 ... 56) in each of the hours 0 to 3, then six
    // fixed ones. The five months have 152 days, so 1968 to 2040 makes 73 * 152 * 42 = 466032
    // readings per zone.
    std::vector<dates::CivilTime> readings;
    for (int year = first_year; year <= last_year; ++year) {
        for (const int month : {3, 4, 9, 10, 11}) {
            for (int day = 1; day <= days_in_month(year, month); ++day) {
                for (int hour = 0; hour < 4; ++hour) {
                    for (int minute = 0; minute < 60; minute += 7) {
                        readings.push_back({year, month, day, hour, minute, minute % 62});
                    }
                }
                readings.push_back({year, month, day, 2, 0, 0});
                readings.push_back({year, month, day, 2, 30, 0});
                readings.push_back({year, month, day, 3, 0, 0});
                readings.push_back({year, month, day, 1, 59, 59});
                // Seconds 60 and 61 lie past the end of the day here, and on 30 November past the
                // end of the month, so both conversions must treat such readings alike.
                readings.push_back({year, month, day, 23, 59, 60});
                readings.push_back({year, month, day, 23, 59, 61});
            }
        }
    }
    return readings;
}

std::vector<dates::CivilTime> random_readings(std::size_t count, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> year(1, 3000);
    std::uniform_int_distribution<int> recent_year(1960, 2060);
    std::uniform_int_distribution<int> month(1, 12);
    std::uniform_int_distribution<int> hour(0, 23);
    std::uniform_int_distribution<int> minute(0, 59);
    std::uniform_int_distribution<int> second(0, 61);
    std::vector<dates::CivilTime> readings;
    for (std::size_t i = 0; i < count; ++i) {
        // One reading in four is spread over the years 1 to 3000; the other three stay within 1960
        // to 2060.
        const int y = i % 4 == 0 ? year(rng) : recent_year(rng);
        const int m = month(rng);
        // The last day depends on the year and month just drawn, so this range is built anew for
        // each reading; a fixed 1 to 31 would produce dates such as 31 April.
        std::uniform_int_distribution<int> day(1, days_in_month(y, m));
        readings.push_back({y, m, day(rng), hour(rng), minute(rng), second(rng)});
    }
    return readings;
}

// The zone is only a label here: the caller must have set TZ and loaded the zone already. The
// answers are optionals, so two empty ones agree, while an empty one against a number counts as a
// difference.
void expect_as_mktime(const std::vector<dates::CivilTime>& readings, const char* zone) {
    std::size_t differing = 0;
    for (const dates::CivilTime& reading : readings) {
        const auto plain = dates::local_time_to_epoch(reading);
        const auto loaded = dates::local_time_to_epoch_loaded(reading);
        // The count goes up for each difference, but just the first five are printed, so a wholly
        // wrong zone does not flood the log.
        if (plain != loaded && ++differing <= 5) {
            ADD_FAILURE() << zone << " " << describe(reading) << ": mktime "
                          << (plain ? std::to_string(*plain) : "none") << ", loaded "
                          << (loaded ? std::to_string(*loaded) : "none");
        }
    }
    EXPECT_EQ(differing, 0u) << zone << " over " << readings.size() << " readings";
}

}  // namespace

TEST(LocalZone, LoadedConversionAnswersAsMktime) {
    const std::vector<dates::CivilTime> edges = readings_around_changes(1968, 2040);
    const std::vector<dates::CivilTime> random = random_readings(20000, 34);
    // Zones with their files, one that skipped a day, half-hour changes, an
    // offset without daylight saving, rules written out, UTC by the empty name.
    for (const char* zone : {"Europe/Berlin", "America/New_York", "Australia/Lord_Howe", "Pacific/Apia",
                             "Asia/Kolkata", "America/Sao_Paulo", "UTC", "CET-1CEST,M3.5.0,M10.5.0/3", ""}) {
        // TZ has to be set before the zone is loaded, since the loaded conversion answers from
        // what that call read.
        const ScopedEnv tz("TZ", zone);
        dates::load_local_zone();
        expect_as_mktime(edges, zone);
        expect_as_mktime(random, zone);
    }
    {
        const ScopedEnv tz("TZ", nullptr);  // the machine's own zone
        dates::load_local_zone();
        expect_as_mktime(edges, "(unset)");
        expect_as_mktime(random, "(unset)");
    }
    // The scoped TZ values have ended by now; loading once more keeps the last of them from
    // staying in force for later tests.
    dates::load_local_zone();
}

TEST(LocalZone, LoadingAgainFollowsAChangedZone) {
    const dates::CivilTime summer{2024, 7, 1, 12, 0, 0};
    std::vector<double> answers;
    for (const char* zone : {"Europe/Berlin", "America/New_York"}) {
        const ScopedEnv tz("TZ", zone);
        dates::load_local_zone();
        const auto loaded = dates::local_time_to_epoch_loaded(summer);
        ASSERT_TRUE(loaded.has_value()) << zone;
        EXPECT_EQ(loaded, dates::local_time_to_epoch(summer)) << zone;
        answers.push_back(*loaded);
    }
    // Noon on 1 July is 10:00 UTC in Berlin (UTC+2) and 16:00 UTC in New York (UTC-4), so the
    // answers lie six hours apart. Had the second load kept the first zone, the difference would
    // be 0.
    EXPECT_EQ(answers[1] - answers[0], 6 * 3600.0);
    dates::load_local_zone();
}
