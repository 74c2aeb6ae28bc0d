/*
 * Checks that show_in_file_manager hands an absolute path to a file manager on the session bus as
 * a file URI, and answers false when nobody can take the request.
 */
#include "shell/services/file_manager.hpp"

#include <gtest/gtest.h>

#include "test_support/fake_file_manager.hpp"
#include "test_support/private_bus.hpp"

using quorvane::shell::show_in_file_manager;
using quorvane::testing::FakeFileManager;
using quorvane::testing::PrivateBus;

TEST(FileManager, shows_the_item_by_its_file_uri) {
    PrivateBus bus;
    if (!bus.ready()) GTEST_SKIP() << "dbus-daemon is not available";
    FakeFileManager manager(bus.address());
    ASSERT_TRUE(show_in_file_manager("/tmp/some folder/diagnostic.log"));
    // The space becomes %20 while the slashes stay as they are; the path's own leading slash makes
    // the third one after "file:".
    EXPECT_EQ(manager.shown(),
              std::vector<std::string>{"file:///tmp/some%20folder/diagnostic.log"});
}

TEST(FileManager, fails_when_nobody_serves_the_name_or_there_is_no_bus) {
    {
        PrivateBus bus;
        // Skipping returns from the whole test, so the case without a bus is skipped too.
        if (!bus.ready()) GTEST_SKIP() << "dbus-daemon is not available";
        EXPECT_FALSE(show_in_file_manager("/tmp/diagnostic.log", std::chrono::milliseconds(500)));
        EXPECT_FALSE(show_in_file_manager("relative/path"));
    }
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
    EXPECT_FALSE(show_in_file_manager("/tmp/diagnostic.log"));
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
}
