// The AT-SPI desk without an accessibility bus, and its way to the
// desktop's accessibility settings.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "shell/gtk/atspi_desk.hpp"
#include "test_support/private_bus.hpp"
#include "test_support/temp_folder.hpp"

namespace quorvane::shell::gtk {
namespace {

namespace fs = std::filesystem;

// Restores an environment variable when the test ends.
class Variable {
public:
    Variable(const char* name, const std::string& value) : name_(name) {
        // Copied before setenv, which may invalidate the pointer getenv returned.
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~Variable() {
        // An empty old_ means the variable was not set before, which differs from set to an empty
        // string, so it is removed again.
        if (old_) ::setenv(name_, old_->c_str(), 1);
        else ::unsetenv(name_);
    }

private:
    // Not a copy: the destructor reads it again, so the name must outlive this object, as the
    // string literals passed here do.
    const char* name_;
    std::optional<std::string> old_;
};

TEST(AtspiDesk, WithoutAnAccessibilityBusItIsUnsupported) {
    quorvane::testing::TempFolder folder;
    Variable bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (folder.path() / "no-bus").string());
    auto desk = make_atspi_desk();
    EXPECT_EQ(desk->access_status(), AccessStatus::Unsupported);
    EXPECT_EQ(desk->request_access(), AccessStatus::Unsupported);
}

TEST(AtspiDesk, WithTheBusAndAccessibilityOffItIsNotGrantedUntilRequested) {
    quorvane::testing::PrivateBus bus;
    ASSERT_TRUE(bus.ready());
    ASSERT_TRUE(bus.start_accessibility_bus());
    auto desk = make_atspi_desk();
    EXPECT_EQ(desk->access_status(), AccessStatus::NotGranted);
    EXPECT_EQ(desk->request_access(), AccessStatus::Granted);
    // A second desk sees the grant too, so it does not live only in the desk that asked.
    EXPECT_EQ(make_atspi_desk()->access_status(), AccessStatus::Granted);
}

TEST(AtspiDesk, SettingsOpenThroughAKnownSettingsProgramOnly) {
    quorvane::testing::TempFolder folder;
    const fs::path bin = folder.path() / "bin";
    fs::create_directories(bin);
    auto desk = make_atspi_desk();
    {
        // The search path holds just the empty bin folder, so no settings program can be found.
        Variable path("PATH", bin.string());
        auto opened = desk->open_accessibility_settings();
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error(), "not available on this system");
    }
    const fs::path program = bin / "gnome-control-center";
    const fs::path heard = folder.path() / "heard";
    // The script records its arguments in the heard file. The temporary stream closes at the end
    // of this statement, so the script is complete before it is run.
    std::ofstream(program) << "#!/bin/sh\necho \"$@\" > " << heard.string() << "\n";
    ::chmod(program.c_str(), 0700);
    // With bin first, the script wins over an installed program of the same name.
    Variable path("PATH", bin.string() + ":/usr/bin:/bin");
    ASSERT_TRUE(desk->open_accessibility_settings());
    // The shell creates the file before echo fills it, so the wait compares the whole content,
    // with echo's newline, rather than mere existence.
    EXPECT_TRUE(quorvane::testing::PrivateBus::wait_for([&] {
        return quorvane::testing::read_file(heard) == "universal-access\n";
    }));
}

}  // namespace
}  // namespace quorvane::shell::gtk
