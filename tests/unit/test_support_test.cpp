// The shared test helpers themselves: the temporary folder goes away whole,
// a scoped variable comes back as it was, and a record table names what differs.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "../support/records.hpp"
#include "../support/scoped_env.hpp"
#include "../support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using wendlow::models::ThreadMessage;
using wendlow::testing::any;
using wendlow::testing::records_match;
using wendlow::testing::ScopedEnv;
using wendlow::testing::TempDir;

TEST(TestSupport, TempDirsAreDistinctAndLeaveNothingBehind) {
    // The paths are kept outside the inner scope, because they are looked up again after both
    // TempDir destructors have run.
    fs::path first, second;
    {
        TempDir a, b;
        first = a.root();
        second = b.root();
        EXPECT_NE(first, second);
        EXPECT_EQ(first.parent_path(), fs::temp_directory_path());
        a.write("deep/inside/f.txt", "bytes");
        // write() has to create the missing folders deep/inside on its own.
        EXPECT_EQ(a.read("deep/inside/f.txt"), "bytes");
        EXPECT_FALSE(fs::exists(a.path("x/y")));  // path() creates nothing
        // place() differs from path() in that it creates the parent folder, here x.
        EXPECT_TRUE(fs::is_directory(fs::path(a.place("x/y")).parent_path()));
        // A folder the test locked is still removed.
        ::chmod(a.path("deep").c_str(), 0);
    }
    // With mode 0 on "deep", an ordinary user cannot list it or delete what is inside, so removal
    // has to restore access first.
    EXPECT_FALSE(fs::exists(first));
    EXPECT_FALSE(fs::exists(second));
}

TEST(TestSupport, ScopedEnvRestoresTheValueOrItsAbsence) {
    // The variable is unset first, so that the outer scope has an absence to restore while the
    // inner one restores the value "one".
    const char* name = "WENDLOW_TEST_SUPPORT_VARIABLE";
    ::unsetenv(name);
    {
        ScopedEnv set(name, "one");
        EXPECT_STREQ(::getenv(name), "one");
        {
            // std::nullopt removes the variable for the length of the scope instead of setting it
            // to an empty string.
            ScopedEnv removed(name, std::nullopt);
            EXPECT_EQ(::getenv(name), nullptr);
        }
        EXPECT_STREQ(::getenv(name), "one");
    }
    EXPECT_EQ(::getenv(name), nullptr);
}

// A table names the fields to compare and then gives one row per record, paired by position. A
// cell holding any accepts whatever the record has.
TEST(TestSupport, RecordTableReportsEachDifferenceAndTheCount) {
    std::vector<ThreadMessage> records(2);
    records[0].thread_id = "t";
    records[0].line = 3;
    records[1].thread_id = "u";
    EXPECT_TRUE(records_match(records, {"thread_id", "line"}, {{"t", 3}, {"u", any}}));

    // Each row has one wrong cell, and the message must name both, so comparing may not stop at
    // the first difference.
    const auto wrong = records_match(records, {"thread_id", "line"}, {{"t", 4}, {"v", any}});
    EXPECT_FALSE(wrong);
    EXPECT_NE(std::string(wrong.message()).find("record 0 line: expected \"4\", got \"3\""),
              std::string::npos)
        << wrong.message();
    EXPECT_NE(std::string(wrong.message()).find("record 1 thread_id: expected \"v\", got \"u\""),
              std::string::npos)
        << wrong.message();

    // The single row agrees with record 0, so the missing second row is the only thing left to
    // report.
    const auto short_table = records_match(records, {"thread_id"}, {{"t"}});
    EXPECT_FALSE(short_table);
    EXPECT_NE(std::string(short_table.message()).find("2 record(s) where the table has 1"),
              std::string::npos);
}

}  // namespace
