// The alert centre against a real notification server on a private bus.
#include "notifications/alert_center/alert_center.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "diag/log.hpp"
#include "dispatch/events.hpp"
#include "dispatch/state_registry.hpp"
#include "notifications/alert_center/os_door.hpp"
#include "test_support/notice_server.hpp"
#include "shell/windows/app.hpp"
#include "shell/services/desktop_notifications.hpp"
#include "shell/headless/headless_platform.hpp"
#include "test_support/temp_folder.hpp"

namespace quorvane::notifications {
namespace {

using alert_center::AlertCenter;
using alert_center::PostOutcome;
using testing::NoticeServer;
using testing::PrivateBus;

// Written in upper case, and expected back in the same case both in the identifier and in the
// routed click.
constexpr const char* kEntry = "3F2504E0-4F89-41D3-9A0C-0305E82C3301";
// In milliseconds, as `from_millis` takes it. The time is part of the identifier, so tests add 1
// or 2 to give a further alert for the same entry an identifier of its own.
constexpr std::int64_t kFire = 1700000000000;

bool has(const std::string& line, const std::string& part) {
    return line.find(part) != std::string::npos;
}

// Declaration order matters: `server` is built from `bus` and `center` from `service`, so each
// must follow what it refers to. The server is not started here, because some tests need a bus
// without one or change its behaviour around the start.
class AlertCenterOnBus : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(bus.ready()); }

    // Clicks as the shell's loop would hear them, here on GDBus's thread.
    std::vector<std::string> clicked() {
        // Clicks are added on another thread, so a copy is made under the lock and the tests
        // compare that.
        std::lock_guard lock(mutex);
        return routed;
    }
    void listen() {
        center.install_click_handling([this](std::string id) {
            std::lock_guard lock(mutex);
            routed.push_back(std::move(id));
        });
    }

    PrivateBus bus;
    NoticeServer server{bus, "body actions"};
    // Tasks are run at once on the thread that hands them over, so the tests need no running shell
    // loop.
    shell::DesktopNotifications service{[](std::function<void()> task) { task(); }};
    AlertCenter center{service};
    std::mutex mutex;
    std::vector<std::string> routed;
};

TEST_F(AlertCenterOnBus, an_alert_posts_its_title_body_actions_and_hints) {
    ASSERT_TRUE(server.start());
    shell::headless::HeadlessPlatform platform;
    dispatch::StateRegistry states;
    dispatch::RecordingEventSink events;
    shell::AppHandle app(platform, states, events, {});
    // The fixture owns `center` as a plain member, so the pointer gets a deleter that does
    // nothing; the default one would delete a member.
    auto shared = std::shared_ptr<AlertCenter>(&center, [](AlertCenter*) {});
    OsDoor door(app, shared);
    EXPECT_EQ(door.permission(), AlertPermission::Granted);
    // The two plans differ in their last value, 1 and 2, and that is what the titles "Reminder"
    // and "To-do" expected below depend on.
    ASSERT_TRUE(door.post(Planned{kEntry, "Buy milk", from_millis(kFire).value(), 1}));
    ASSERT_TRUE(door.post(Planned{kEntry, "Call Bob", from_millis(kFire + 1).value(), 2}));
    const auto calls = server.notifies();
    ASSERT_EQ(calls.size(), 2u);
    // The expected texts carry their own quotation marks, so a longer title or body that merely
    // contains the words does not match.
    for (const auto& [line, title, body] : {std::tuple{calls[0], "\"Reminder\"", "\"Buy milk\""},
                                            std::tuple{calls[1], "\"To-do\"", "\"Call Bob\""}}) {
        EXPECT_TRUE(has(line, "\"Quorvane\"")) << line;
        EXPECT_TRUE(has(line, title)) << line;
        EXPECT_TRUE(has(line, body)) << line;
        // This is the action whose invocation the click test treats as opening the entry.
        EXPECT_TRUE(has(line, "\"default\"")) << line;
        // The launcher's entry as installed (app.quorvane.desktop) and the
        // icon installed under its name, so the desktop knows whose it is.
        EXPECT_TRUE(has(line, "\"Quorvane\" 0 \"app.quorvane.desktop\" ")) << line;
        EXPECT_TRUE(has(line, "\"desktop-entry\": \"app.quorvane\"")) << line;
        EXPECT_TRUE(has(line, "sound-name")) << line;
    }
    // Prefix, entry id and milliseconds joined by dots, the form from which
    // `entry_id_in_identifier` reads the id back.
    EXPECT_EQ(alert_center::identifier(kEntry, kFire),
              "quorvane.3F2504E0-4F89-41D3-9A0C-0305E82C3301.1700000000000");
}

TEST_F(AlertCenterOnBus, any_body_is_sent_escaped_only_for_a_server_that_reads_markup) {
    // Holds all five characters that markup escapes, so the first case shows each one replaced and
    // the second shows each one left alone.
    const std::string markup = "<b>x</b> & y \"q\" 'a'";
    struct Case {
        std::string capabilities;  // empty: the default list, with "body-markup"
        std::string body;
        std::string sent;
    } cases[] = {
        {"", markup, "&lt;b&gt;x&lt;/b&gt; &amp; y &quot;q&quot; &apos;a&apos;"},
        {"body actions", markup, markup},
        // Bytes that are no text still make a notice, mended.
        {"body actions", "ok\xff\xfe", "ok\uFFFD\uFFFD"},
    };
    for (const auto& c : cases) {
        // Each case needs a server with its own capabilities and a new centre that has asked no
        // other server. The fixture's own server stays stopped throughout this test.
        NoticeServer one(bus, c.capabilities);
        ASSERT_TRUE(one.start());
        shell::DesktopNotifications fresh{[](std::function<void()> task) { task(); }};
        AlertCenter on_this(fresh);
        ASSERT_EQ(on_this.post(kEntry, kFire, "Reminder", c.body), PostOutcome::Delivered);
        const auto calls = one.notifies();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_TRUE(has(calls[0], "\"" + c.sent + "\"")) << calls[0];
        // Stopped before the next case starts another server on the same bus.
        one.stop();
    }
}

TEST_F(AlertCenterOnBus, a_click_opens_only_a_default_action_on_a_post_of_ours_from_the_server) {
    ASSERT_TRUE(server.start());
    listen();
    ASSERT_EQ(center.post(kEntry, kFire, "Reminder", "one"),
              PostOutcome::Delivered);  // server id 1
    ASSERT_EQ(center.post("update", kFire, "Update", "ready"), PostOutcome::Delivered);  // 2
    // None of these opens anything: a closed notice, another action, an id
    // we never posted, the update notice, and a click sent by someone who
    // is not the server.
    ASSERT_TRUE(server.emit("NotificationClosed", "uu", "[<uint32 1>, <uint32 2>]"));
    ASSERT_TRUE(server.emit("ActionInvoked", "us", "[<uint32 1>, <'snooze'>]"));
    ASSERT_TRUE(server.emit("ActionInvoked", "us", "[<uint32 99>, <'default'>]"));
    ASSERT_TRUE(server.emit("ActionInvoked", "us", "[<uint32 2>, <'default'>]"));
    // The tool runs as a process with its own bus connection, so the signal names a posted id and
    // the right action but comes from another sender. The exit code 0 proves that it was really
    // sent.
    ASSERT_EQ(bus.run({"/usr/bin/gdbus", "emit", "--session", "--object-path",
                       "/org/freedesktop/Notifications", "--signal",
                       "org.freedesktop.Notifications.ActionInvoked", "1", "default"}),
              0);
    // The one valid click goes last. Signals from one sender arrive in order, so once it is heard
    // the server's earlier ones have been delivered too, and the comparison with a single entry
    // shows that they opened nothing.
    ASSERT_TRUE(server.emit("ActionInvoked", "us", "[<uint32 1>, <'default'>]"));
    ASSERT_TRUE(PrivateBus::wait_for([&] { return !clicked().empty(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // nothing else is on its way
    EXPECT_EQ(clicked(), std::vector<std::string>{kEntry});
}

TEST_F(AlertCenterOnBus, a_late_answer_counts_as_delivered_after_the_call_limit_with_a_warning) {
    static testing::TempFolder logs;  // the process keeps its first log
    if (!diag::installed()) diag::install(diag::Log::start(logs.path() / "logs", std::nullopt, {}));
    ASSERT_TRUE(server.start());
    // The server answers after 3 seconds, later than `post` is willing to wait.
    ASSERT_TRUE(server.replace_notify("time.sleep(3); ret = 7"));
    const auto began = std::chrono::steady_clock::now();
    EXPECT_EQ(center.post(kEntry, kFire, "Reminder", "late"), PostOutcome::Delivered);
    const auto waited = std::chrono::steady_clock::now() - began;
    // Shows that `post` did wait for an answer and did not give up at once. A missing answer does
    // not prove that the notice was not shown, so the centre stays usable, unlike after a refusal.
    EXPECT_GE(waited, std::chrono::milliseconds(1900));
    EXPECT_FALSE(center.unusable());
    // The log may have been installed by an earlier test, so its own folder is asked for instead
    // of assuming `logs`.
    const auto log = testing::read_file(diag::installed()->folder() / "diagnostic.log");
    EXPECT_TRUE(has(log, "notification_post_timed_out")) << log;
    server.stop();
}

TEST_F(AlertCenterOnBus, without_a_server_the_permission_is_unknown_and_posts_fall_back) {
    shell::headless::HeadlessPlatform platform;
    dispatch::StateRegistry states;
    dispatch::RecordingEventSink events;
    shell::AppHandle app(platform, states, events, {});
    OsDoor door(app, std::shared_ptr<AlertCenter>(&center, [](AlertCenter*) {}));
    // Asked before any post, so the answer comes from the absent server and not from an earlier
    // failure.
    EXPECT_EQ(door.permission(), AlertPermission::Unknown);
    EXPECT_EQ(center.post(kEntry, kFire, "Reminder", "nobody"), PostOutcome::Unavailable);
    // The failed post marks the centre unusable, and the door then reports failure as well.
    EXPECT_TRUE(center.unusable());
    EXPECT_FALSE(door.post(Planned{kEntry, "nobody", from_millis(kFire).value(), 1}));
    EXPECT_EQ(alert_center::permission_word(door.permission()), "unknown");
}

TEST_F(AlertCenterOnBus, a_refused_post_falls_back_until_a_new_server_takes_the_name) {
    server.set_capabilities("");  // the first server reads markup
    ASSERT_TRUE(server.start());
    // An error reply is a clear refusal, unlike the late answer in the test above, so this post
    // must not count as delivered.
    ASSERT_TRUE(
        server.replace_notify("raise dbus.exceptions.DBusException('refused', "
                              "name='org.freedesktop.DBus.Error.Failed')"));
    EXPECT_EQ(center.post(kEntry, kFire, "Reminder", "a<b"), PostOutcome::Unavailable);
    // The first refusal has marked the centre unusable, so this post returns without reaching the
    // server. Three attempts therefore leave two recorded calls: one from the first post, none
    // from this one and one from the fallback.
    EXPECT_EQ(center.post(kEntry, kFire + 1, "Reminder", "a<b"), PostOutcome::Unavailable);
    EXPECT_FALSE(center.post_fallback("Reminder", "a<b"));
    auto calls = server.notifies();
    ASSERT_EQ(calls.size(), 2u) << ::testing::PrintToString(
        calls);  // the failed full post, then the fallback
    EXPECT_TRUE(has(calls[0], "\"default\""));
    // The fallback notice carries no default action, so a click on it cannot open the entry.
    EXPECT_FALSE(has(calls[1], "\"default\""));

    server.stop();
    server.set_capabilities("body actions");
    ASSERT_TRUE(server.start());
    // News of the server's new owner arrives on its own time, so a post made straight after the
    // start could still find the centre unusable.
    ASSERT_TRUE(PrivateBus::wait_for([&] { return !center.unusable(); }));
    EXPECT_EQ(center.post(kEntry, kFire + 2, "Reminder", "a<b"), PostOutcome::Delivered);
    calls = server.notifies();
    // The restarted server's record begins empty, so the two calls from before are not counted.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(has(calls[0], "\"default\""));
    // The new server's capabilities were asked afresh: no markup, no escaping.
    EXPECT_TRUE(has(calls[0], "\"a<b\"")) << calls[0];
}

}  // namespace
}  // namespace quorvane::notifications
