// The harness itself: large pipes both ways, and the isolated environment that
// every other end-to-end test relies on.

#include "harness.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace wendlow::testing;

// 1 MiB exceeds the usual pipe capacity, and cat writes while it reads. Sending all input before
// draining output would leave both processes blocked.
TEST(Harness, LargeInputAndOutputDoNotDeadlock) {
    Sandbox box;
    std::string big(1 << 20, 'x');
    auto r =
        run_process("/bin/cat", {}, box.environment(), {.stdin_text = big, .env = {}, .cwd = box.root()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.size(), big.size());
}

TEST(Harness, EnvironmentPointsInsideTheSandbox) {
    Sandbox box;
    auto env = box.environment({{"APPDATA", std::nullopt}, {"EXTRA", "1"}});
    auto has = [&](const std::string& entry) {
        return std::find(env.begin(), env.end(), entry) != env.end();
    };
    EXPECT_TRUE(has("HOME=" + box.home()));
    EXPECT_TRUE(has("XDG_DATA_HOME=" + box.data_home()));
    EXPECT_TRUE(has("XDG_CONFIG_HOME=" + box.config_home()));
    EXPECT_TRUE(has("EXTRA=1"));
    for (const auto& e : env) {
        // rfind with position 0 matches only at the start, so it returns 0 exactly when the entry
        // begins with that name.
        EXPECT_NE(e.rfind("APPDATA=", 0), 0u) << e;
        EXPECT_NE(e.rfind("LOCALAPPDATA=", 0), 0u) << e;
    }
    // One run checks the working directory through stdout, HOME through stderr, and the exit
    // status, which also shows the two streams stay separate.
    auto r = run_process("/bin/sh", {"-c", "pwd; echo \"$HOME\" >&2; exit 3"}, env,
                         {.stdin_text = "", .env = {}, .cwd = box.home()});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, box.home() + "\n");
    EXPECT_EQ(r.err, box.home() + "\n");
}

}  // namespace
