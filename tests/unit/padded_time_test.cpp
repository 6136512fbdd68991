// Stored times written without their zeros, read through the same text with
// each field padded; a time SQLite already reads is left alone.

#include "dates/padded_time.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "sqlite/connection.hpp"

using wendlow::dates::zero_padded_iso_time;

TEST(PaddedTime, PadsEachFieldOfOneDigitAndLeavesTimesSqliteReads) {
    struct Case {
        const char* stamp;
        std::optional<std::string> padded;
    };
    const Case cases[] = {
        {"2024-1-5T9:05:00Z", "2024-01-05T09:05:00Z"},
        {"2024-1-1", "2024-01-01"},
        {"2024-12-5 9:5", "2024-12-05 09:05"},
        {"2024-03-07T1:2:3.250Z", "2024-03-07T01:02:03.250Z"},
        {"2024-01-05T10:00:00.25+2:00", "2024-01-05T10:00:00.25+02:00"},
        {"2024-1-05T10:00:00-05:00", "2024-01-05T10:00:00-05:00"},
        // Read as they are, or not a date of this shape.
        {"2024-01-05T10:00:00Z", std::nullopt},
        {"2024-01-05", std::nullopt},
        {"24-1-5", std::nullopt},
        {"2024-123-1", std::nullopt},
        {"2024/1/5", std::nullopt},
        {"2024-1-", std::nullopt},
        {"2024-1-5T", std::nullopt},
        {"2024-1-5T9", std::nullopt},
        {"1718000000", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(zero_padded_iso_time(c.stamp), c.padded) << c.stamp;
}

// Every connection has it as SQL, and SQLite reads what it gives.
TEST(PaddedTime, EveryConnectionReadsAnUnpaddedTimeThroughIt) {
    wendlow::sqlite::Database db(":memory:", wendlow::sqlite::OpenMode::ReadWriteCreate);
    wendlow::sqlite::Statement read(db, "select unixepoch(padded_time(?1)), unixepoch(?2), padded_time(?2)");
    read.bind(1, "2024-6-1T9:05:00+2:00").bind(2, "2024-06-01T09:05:00+02:00");
    ASSERT_TRUE(read.step());
    EXPECT_EQ(read.integer(0), 1717225500);
    EXPECT_EQ(read.integer(1), 1717225500);
    EXPECT_TRUE(read.is_null(2));
}
