/*
 * Checks which command lines read_test_seams accepts and what it returns for them. A table pairs
 * argument lists with the test-host flag and the expected verdict, and one loop runs every row.
 * The assertions after it parse a few lines with the flag set and read single fields from the
 * result. The flag travels as a separate argument, and rows without the "--test-host" word still
 * pass when it is true.
 */
#include "app/test_seams.hpp"

#include <gtest/gtest.h>

using quorvane::app::read_test_seams;

TEST(TestSeams, are_taken_only_by_a_test_host_run_and_the_base_only_on_loopback) {
    // ok means that a result came back at all, not that a seam was set: a plain "--headless" run
    // outside a test host is expected to succeed.
    struct Case {
        std::vector<std::string> args;
        bool test_host;
        bool ok;
    };
    // Options are tried with the flag, without it, and with their value missing. A base must be a
    // loopback address with a port: a trailing path, a foreign host and a host name that merely
    // starts like the loopback address are refused, so a prefix comparison would not do. Test
    // sign-in also needs a base. The clock offset is in milliseconds, 10800000 being three hours;
    // "3h", a lone "-" and an eleven-digit number are refused, though 64 bits could hold the last.
    const Case cases[] = {
        {{"quorvane", "--headless", "--test-host", "--dialog", "/tmp/a.zip"}, true, true},
        {{"quorvane", "--dialog", "/tmp/a.zip"}, false, false},
        {{"quorvane", "--headless", "--test-host", "--dialog"}, true, false},
        {{"quorvane", "--api-base", "http://127.0.0.1:8080"}, true, true},
        {{"quorvane", "--api-base", "http://[::1]:8080"}, true, true},
        {{"quorvane", "--api-base", "http://127.0.0.1:8080"}, false, false},
        {{"quorvane", "--api-base", "https://evil.example"}, true, false},
        {{"quorvane", "--api-base", "http://127.0.0.1:80/x"}, true, false},
        {{"quorvane", "--api-base", "http://127.0.0.1.evil:80"}, true, false},
        {{"quorvane", "--headless"}, false, true},
        {{"quorvane", "--headless", "--test-host", "--session-notifications"}, true, true},
        {{"quorvane", "--session-notifications"}, false, false},
        {{"quorvane", "--headless", "--test-host", "--test-speech", "/tmp/lines"}, true, true},
        {{"quorvane", "--test-speech", "/tmp/lines"}, false, false},
        {{"quorvane", "--headless", "--test-host", "--test-speech"}, true, false},
        {{"quorvane", "--test-sign-in", "--api-base", "http://127.0.0.1:9"}, true, true},
        {{"quorvane", "--test-sign-in", "--api-base", "http://127.0.0.1:9"}, false, false},
        {{"quorvane", "--test-sign-in"}, false, false},
        {{"quorvane", "--headless", "--test-host", "--test-sign-in"}, true, false},
        {{"quorvane", "--headless", "--test-host", "--update-key", "/tmp/k.pub"}, true, true},
        {{"quorvane", "--update-key", "/tmp/k.pub"}, false, false},
        {{"quorvane", "--headless", "--test-host", "--update-key"}, true, false},
        {{"quorvane", "--headless", "--test-host", "--test-clock-offset", "10800000"}, true, true},
        {{"quorvane", "--headless", "--test-host", "--test-clock-offset", "-10800000"}, true, true},
        {{"quorvane", "--test-clock-offset", "10800000"}, false, false},
        {{"quorvane", "--headless", "--test-host", "--test-clock-offset"}, true, false},
        {{"quorvane", "--headless", "--test-host", "--test-clock-offset", "3h"}, true, false},
        {{"quorvane", "--headless", "--test-host", "--test-clock-offset", "-"}, true, false},
        {{"quorvane", "--headless", "--test-host", "--test-clock-offset", "99999999999"}, true, false},
    };
    for (const Case& c : cases) {
        // The joined arguments identify the failing row, and EXPECT lets the remaining rows run.
        std::string joined;
        for (const auto& a : c.args) joined += a + " ";
        EXPECT_EQ(read_test_seams(c.args, c.test_host).has_value(), c.ok) << joined;
    }
    const auto seams = read_test_seams(
        {"quorvane", "--dialog", "/tmp/a.zip", "--api-base", "http://127.0.0.1:9"}, true);
    // The lines below dereference the result, so the test has to stop here if it is empty.
    ASSERT_TRUE(seams);
    EXPECT_EQ(seams->dialog, std::filesystem::path("/tmp/a.zip"));
    EXPECT_EQ(seams->api_base, "http://127.0.0.1:9");
    // Seams that were not asked for read as false or empty, even when others are set.
    EXPECT_FALSE(seams->session_notifications);
    EXPECT_FALSE(seams->test_sign_in);
    EXPECT_FALSE(seams->update_key);
    EXPECT_TRUE(read_test_seams({"quorvane", "--test-sign-in", "--api-base", "http://[::1]:9"}, true)->test_sign_in);
    EXPECT_TRUE(read_test_seams({"quorvane", "--session-notifications"}, true)->session_notifications);
    EXPECT_EQ(read_test_seams({"quorvane", "--test-speech", "/tmp/lines"}, true)->speech,
              std::filesystem::path("/tmp/lines"));
    EXPECT_EQ(read_test_seams({"quorvane", "--update-key", "/tmp/k.pub"}, true)->update_key,
              std::filesystem::path("/tmp/k.pub"));
    // The minus sign survives parsing, so the clock can be moved back as well as forward.
    EXPECT_EQ(read_test_seams({"quorvane", "--test-clock-offset", "-10800000"}, true)->clock_offset_ms, -10'800'000);
    EXPECT_FALSE(seams->clock_offset_ms);
}
