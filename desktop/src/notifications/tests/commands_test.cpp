// The reminder commands through the dispatcher, against a real notification
// server on a private bus.
#include "notifications/commands.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "notifications/alert_center/alert_center.hpp"
#include "notifications/alert_open.hpp"
#include "notifications/scheduler.hpp"
#include "notifications/settings_opener.hpp"
#include "test_support/notice_server.hpp"
#include "shell/services/desktop_notifications.hpp"
#include "test_support/dispatch_fixture.hpp"
#include "test_support/eventually.hpp"
#include "test_support/temp_folder.hpp"

namespace quorvane::notifications {
namespace {

using namespace std::chrono_literals;
using quorvane::testing::NoticeServer;
using quorvane::testing::PrivateBus;
using quorvane::testing::TempFolder;

// Parked second in the click test, which makes it the id that the take command must hand back.
constexpr const char* kCommandsEntry = "3f2504e0-4f89-41d3-9a0c-0305e82c3301";

// Built before the dispatcher's state registry and ended after it: the
// registered alert centre listens to the service until it is destroyed.
struct NoticeBus {
    // Declared first because the server is built from it. Members are destroyed in reverse order,
    // so the bus also outlives the server and the service.
    PrivateBus bus;
    NoticeServer server{bus, "body actions"};
    // The service's task runner calls each task at once on the calling thread, so these tests need
    // no main loop to carry work over.
    shell::DesktopNotifications service{[](std::function<void()> task) { task(); }};
};

// The order of the bases gives that lifetime: C++ constructs them left to right and destroys them
// in reverse. Swapping them would end the service while the registered alert centre still listens
// to it.
class NotificationCommands : protected NoticeBus, public dispatch::testing::DispatchTest {
protected:
    // Only the bus is brought up here. The notification server stays down until a test calls
    // server.start(), which is how the unknown and granted cases are told apart.
    void SetUp() override {
        ASSERT_TRUE(bus.ready());
        states.manage(std::make_shared<alert_center::AlertCenter>(service));
        // The registry shares this scheduler with the fixture, so a test can change it directly
        // and read its wake count after a command.
        states.manage(scheduler);
        ASSERT_TRUE(register_commands(dispatcher));
    }

    // A failed reply is recorded without stopping the test and its JSON is still returned, so the
    // caller's comparison shows the error text as well.
    std::string answer(const char* command) {
        auto sent = send(command);
        EXPECT_TRUE(sent.reply.ok) << command << ": " << sent.reply.json;
        return sent.reply.json;
    }

    std::shared_ptr<NotificationScheduler> scheduler = std::make_shared<NotificationScheduler>();
};

TEST_F(NotificationCommands, without_a_server_the_permission_is_unknown_and_nothing_is_asked) {
    EXPECT_EQ(answer("notifications_status"),
              R"({"supported":true,"permission":"unknown","enabled":true,"reminderHour":17,)"
              R"("reminderMinute":0,"alertMinutes":[0]})");
    // The steady clock is not moved by changes to the system time. Two seconds leaves room for a
    // busy machine but still fails if the command sits waiting for a server that is not there.
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(answer("notifications_request_permission"), R"("unknown")");
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s) << "no server answers at once";
    EXPECT_TRUE(events.named("notifications:status").empty());
    EXPECT_EQ(scheduler->wakes(), 0u);
}

TEST_F(NotificationCommands, with_a_server_the_permission_is_granted_without_asking) {
    ASSERT_TRUE(server.start());
    // Set on the scheduler itself rather than by command, so the status answer must come from the
    // shared state. The offsets 30 and 0 come back in the order given, not sorted.
    notifications_set_config(*scheduler, false, 9, 45, std::vector<std::int64_t>{30, 0});
    EXPECT_EQ(answer("notifications_status"),
              R"({"supported":true,"permission":"granted","enabled":false,"reminderHour":9,)"
              R"("reminderMinute":45,"alertMinutes":[30,0]})");
    EXPECT_EQ(answer("notifications_request_permission"), R"("granted")");
    EXPECT_TRUE(events.named("notifications:status").empty());
    EXPECT_TRUE(server.notifies().empty());
}

// The store of clicked entries has a single slot: parking a second id replaces the first, and
// taking it empties the slot. Two parks are therefore followed by one id and then null.
TEST_F(NotificationCommands, a_clicked_entry_is_taken_once) {
    EXPECT_EQ(answer("notifications_take_open"), "null") << "no AlertOpens yet";
    auto opens = std::make_shared<AlertOpens>();
    states.manage(opens);
    EXPECT_EQ(answer("notifications_take_open"), "null");
    opens->park("0f8fad5b-d9cb-469f-a165-70867728950e");
    opens->park(kCommandsEntry);
    EXPECT_EQ(answer("notifications_take_open"), std::string("\"") + kCommandsEntry + "\"");
    EXPECT_EQ(answer("notifications_take_open"), "null");
}

// The desktops' settings programs are not installed here: stand-ins with
// their names record how they were started.
class SettingsPrograms : public ::testing::Test {
protected:
    // Writes a shell script that records its own path and arguments in the file "started",
    // overwriting any earlier record. The script needs its execute bit before it can be started as
    // a program.
    void program(const char* name, const std::filesystem::path& folder) {
        std::filesystem::create_directories(folder);
        const auto path = folder / name;
        quorvane::testing::write_file(
            path, "#!/bin/sh\necho \"$0 $*\" > '" + (temp.path() / "started").string() + "'\n");
        ::chmod(path.c_str(), 0700);
    }
    TempFolder temp;
};

TEST_F(SettingsPrograms, the_running_desktops_program_comes_first_then_the_first_known_one) {
    const auto bin = temp.path() / "bin";
    const auto more = temp.path() / "more";
    program("xfce4-notifyd-config", bin);
    program("systemsettings", more);
    program("gnome-control-center", more);
    const std::string both = bin.string() + ":" + more.string();
    using Command = std::optional<std::vector<std::string>>;
    struct Case {
        const char* desktops;
        std::string path;
        Command command;
    };
    // The desktop value is a colon-separated list matched without regard to case, so
    // "ubuntu:GNOME" and "kde" both find their program. With no desktop named,
    // gnome-control-center wins although the Xfce program's folder is searched first. MATE has no
    // match and gets the one program present in its path.
    const Case cases[] = {
        {"XFCE", both, std::vector<std::string>{"xfce4-notifyd-config"}},
        {"ubuntu:GNOME", both, std::vector<std::string>{"gnome-control-center", "notifications"}},
        {"kde", both, std::vector<std::string>{"systemsettings", "kcm_notifications"}},
        {"", both, std::vector<std::string>{"gnome-control-center", "notifications"}},
        {"MATE", bin.string(), std::vector<std::string>{"xfce4-notifyd-config"}},
        {"GNOME", "", std::nullopt},
        // Relative folders (the working folder) are never searched.
        {"XFCE", "bin:.", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(notification_settings_command(c.desktops, c.path), c.command)
            << c.desktops << " " << c.path;
}

TEST_F(SettingsPrograms, the_command_starts_the_program_or_says_none_is_there) {
    const std::string saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    // Kept only to tell an unset variable from an empty one. Its text is copied on the next line,
    // before setenv can change the storage it points to.
    const char* saved_desktop = std::getenv("XDG_CURRENT_DESKTOP");
    const std::string desktop = saved_desktop ? saved_desktop : "";
    dispatch::StateRegistry states;
    dispatch::RecordingEventSink events;
    dispatch::Dispatcher dispatcher{dispatch::Services{states, events}};
    ASSERT_TRUE(register_commands(dispatcher));
    // Sends the command and blocks until the responder fulfils the promise, so it works on
    // whichever thread the reply arrives. The promise is captured by reference and must outlive
    // the reply; waiting on the future here ensures that.
    auto open = [&] {
        std::promise<dispatch::Reply> promise;
        auto reply = promise.get_future();
        dispatch::guarded(
            dispatcher, dispatch::Call{"notifications_open_settings", dispatch::Payload::json("{}"),
                                       "main", dispatch::Responder([&](dispatch::Reply r) {
                                           promise.set_value(std::move(r));
                                       })});
        return reply.get();
    };

    ::setenv("PATH", (temp.path() / "bin").c_str(), 1);
    ::setenv("XDG_CURRENT_DESKTOP", "GNOME", 1);
    // PATH names a folder that does not exist yet, so no settings program can be found and the
    // command refuses.
    const auto refused = open();
    EXPECT_FALSE(refused.ok);
    const auto error = nlohmann::json::parse(refused.json);
    EXPECT_EQ(error["kind"], "invalidArgument");
    EXPECT_EQ(error["message"],
              "invalid notifications: could not open settings: not available on this system");

    // Added between two calls with PATH unchanged: the second succeeds only because the search is
    // made anew for each command.
    program("gnome-control-center", temp.path() / "bin");
    // The environment belongs to the whole process, so it is put back right after this call,
    // before any check on the result.
    const auto opened = open();
    ::setenv("PATH", saved_path.c_str(), 1);
    if (saved_desktop)
        ::setenv("XDG_CURRENT_DESKTOP", desktop.c_str(), 1);
    else
        ::unsetenv("XDG_CURRENT_DESKTOP");
    EXPECT_TRUE(opened.ok) << opened.json;
    EXPECT_EQ(opened.json, "null");
    // The reply can come before the script has written its line. The wait is for content, not for
    // the file to exist, because the shell creates the file empty before echo fills it.
    const auto started = temp.path() / "started";
    (void)quorvane::testing::eventually([&] { return !quorvane::testing::read_file(started).empty(); });
    // The script's $0 is the full path, which shows that the program was started from the folder
    // where it was found.
    EXPECT_EQ(quorvane::testing::read_file(started),
              (temp.path() / "bin" / "gnome-control-center").string() + " notifications\n");
}

}  // namespace
}  // namespace quorvane::notifications
