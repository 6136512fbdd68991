// The program's entry: the command line as a whole, before any command runs.

#include <gtest/gtest.h>

#include "harness.hpp"

namespace {

using wendlow::testing::Sandbox;

TEST(Entry, NoArgumentsIsACommandLineError) {
    Sandbox box;
    auto r = box.run({});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err, "");
}

}  // namespace
