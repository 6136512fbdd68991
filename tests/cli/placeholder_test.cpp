/*
 * A single test that passes whenever the test program runs.
 */
#include <gtest/gtest.h>

TEST(Binary, Exists) { SUCCEED(); }
