/*
 * Exercises numbered fault points: a plan, armed directly or read from environment variables,
 * makes the nth point return an error or end the process. The plan outlives the call that arms it,
 * so the fixture disarms it and clears the variables after each test.
 */
#include "quorvane_support/faults.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace quorvane_support::faults {
namespace {

struct Disarmed : ::testing::Test {
    void TearDown() override {
        disarm();
        for (const char* name : {"QUORVANE_CRASH_AT", "QUORVANE_FAIL_AT", "QUORVANE_FAULT_LOG"}) ::unsetenv(name);
    }
};

TEST_F(Disarmed, UnarmedPointsPassAndCountNothing) {
    EXPECT_FALSE(armed());
    EXPECT_EQ(point("a"), 0);
    EXPECT_EQ(passed(), 0u);
}

TEST_F(Disarmed, TheNthPointFailsWithItsErrnoAndEveryPointIsListed) {
    char log[] = "/tmp/quorvane-faults-XXXXXX";
    const int fd = ::mkstemp(log);
    ASSERT_GE(fd, 0);
    ::close(fd);
    ::setenv("QUORVANE_FAIL_AT", "2:28", 1);
    ::setenv("QUORVANE_FAULT_LOG", log, 1);
    ASSERT_TRUE(arm_from_environment());
    EXPECT_EQ(point("first"), 0);
    // The plan "2:28" asks for the second point and errno 28, which is ENOSPC on Linux. The third
    // point passes again, so the failure strikes once.
    EXPECT_EQ(point_error("second"), std::error_code(ENOSPC, std::generic_category()));
    EXPECT_EQ(point("third"), 0);
    disarm();
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "1 first\n2 second\n3 third\n");
    std::remove(log);
}

TEST_F(Disarmed, VariablesThatDoNotParseArmNothing) {
    // Zero is refused, as points are counted from 1, and "3 " shows that trailing characters are
    // not ignored.
    for (const char* bad : {"0", "x", "-1", "3 "}) {
        ::setenv("QUORVANE_CRASH_AT", bad, 1);
        EXPECT_FALSE(arm_from_environment()) << bad;
        EXPECT_FALSE(armed());
    }
    ::unsetenv("QUORVANE_CRASH_AT");
    for (const char* bad : {"2", "2:", ":5", "2:0", "2:99999"}) {
        ::setenv("QUORVANE_FAIL_AT", bad, 1);
        EXPECT_FALSE(arm_from_environment()) << bad;
    }
    ::unsetenv("QUORVANE_FAIL_AT");
    EXPECT_TRUE(arm_from_environment());  // nothing set: nothing armed
    EXPECT_FALSE(armed());
}

TEST_F(Disarmed, TheCrashPointEndsTheProcessAt137) {
    // The crash happens in a forked child, so the test program lives on to read its status. If the
    // plan did not fire, the child would leave with 0 and the last check would fail.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        Plan plan;
        plan.crash_at = 2;
        arm(plan);
        (void)point("one");
        (void)point("two");
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 137);
}

}  // namespace
}  // namespace quorvane_support::faults
