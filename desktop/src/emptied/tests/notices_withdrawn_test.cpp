// Emptying the notebook withdraws the reminders already on the desktop,
// against a real notification server on a private bus.
#include <gtest/gtest.h>

#include "emptied/halves.hpp"
#include "emptied/tests/emptied_fixture.hpp"
#include "notifications/alert_center/alert_center.hpp"
#include "test_support/notice_server.hpp"
#include "shell/services/desktop_notifications.hpp"

namespace quorvane::emptied::testing {
namespace {

using notifications::alert_center::AlertCenter;
using notifications::alert_center::PostOutcome;
using quorvane::testing::NoticeServer;
using quorvane::testing::PrivateBus;

// Runs the notice-closing tests against a server whose log is the evidence: each test posts
// through the centre, empties the notebook, then reads back which closes were asked for. The bus
// is declared before the server built on it, so it is also destroyed after it.
class NoticesWithdrawn : public EmptiedTest {
protected:
    void SetUp() override {
        EmptiedTest::SetUp();
        ASSERT_TRUE(bus.ready());
        ASSERT_TRUE(server.start());
        states.manage(center);
        ready();
    }
    void TearDown() override {
        // Stopped here rather than left to the destructors, so the server is down before the base
        // fixture clears up; the bus member still exists at this point.
        server.stop();
        EmptiedTest::TearDown();
    }

    // The ids the server was asked to close, in order.
    std::vector<std::string> closed() const {
        std::vector<std::string> ids;
        std::ifstream in(bus.folder() / "notices-1.log");
        for (std::string line; std::getline(in, line);)
            if (auto at = line.find(" CloseNotification "); at != std::string::npos) {
                // The marker is 19 characters with both its spaces, so a line ending in "
                // CloseNotification 2" leaves "2". A remainder holding anything but digits is
                // passed over.
                auto id = line.substr(at + 19);
                if (id.find_first_not_of("0123456789") == std::string::npos) ids.push_back(id);
            }
        return ids;
    }

    PrivateBus bus;
    NoticeServer server{bus, "body actions"};
    // The registry outlives this fixture's members: the centre keeps its
    // service alive.
    std::shared_ptr<AlertCenter> center = [] {
        // The runner calls each task at once on the posting thread, so a test needs no event loop.
        auto service = std::make_shared<shell::DesktopNotifications>(
            [](std::function<void()> task) { task(); });
        // The centre takes the service by reference. The deleter's captured pointer holds the
        // service until after the centre is deleted.
        return std::shared_ptr<AlertCenter>(new AlertCenter(*service),
                                            [service](AlertCenter* c) { delete c; });
    }();
};

TEST_F(NoticesWithdrawn, a_wipe_closes_every_notice_it_delivered_full_or_fallback) {
    add_entry(kIdA);
    ASSERT_EQ(center->post(kIdA, 1700000000000, "Reminder", "one"), PostOutcome::Delivered);
    ASSERT_TRUE(center->post_fallback("Reminder", "two"));
    ASSERT_EQ(center->post(kIdA, 1700000060000, "Reminder", "three"), PostOutcome::Delivered);

    ASSERT_TRUE(send("data_wipe").ok);
    // The fallback notice sits between two full ones, so a gap at 2 would show that fallbacks are
    // not tracked.
    EXPECT_EQ(closed(), (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_EQ(emitted(kEmptiedEvent), 1u);

    // Withdrawn once: a second emptying has nothing left to close.
    auto again = host();
    // The log accumulates, so a size still at 3 means this pass asked for nothing.
    host_half(again);
    EXPECT_EQ(closed().size(), 3u);
}

TEST_F(NoticesWithdrawn, an_id_the_server_already_dropped_does_not_stop_the_rest) {
    ASSERT_EQ(center->post(kIdA, 1700000000000, "Reminder", "one"), PostOutcome::Delivered);
    ASSERT_EQ(center->post(kIdA, 1700000060000, "Reminder", "two"), PostOutcome::Delivered);
    ASSERT_TRUE(
        server.replace_close("if args[0] == 1: raise dbus.exceptions.DBusException('gone', "
                             "name='org.freedesktop.DBus.Error.Failed')"));
    auto at = host();
    host_half(at);
    // The log records requests, not successes: id 1 is listed although its close raised an error,
    // and 2 shows that the loop went on.
    EXPECT_EQ(closed(), (std::vector<std::string>{"1", "2"}));
}

TEST_F(NoticesWithdrawn, a_server_that_stops_answering_is_asked_once_and_the_emptying_goes_on) {
    for (std::int64_t minute = 0; minute < 3; ++minute)
        ASSERT_EQ(center->post(kIdA, 1700000000000 + minute * 60000, "Reminder", "late"),
                  PostOutcome::Delivered);
    ASSERT_TRUE(server.replace_close("time.sleep(3)"));
    auto at = host();
    host_half(at);
    // Every close now sleeps for three seconds. Three notices are up, yet 2 and 3 are missing from
    // the log, because the first unanswered call ends the asking.
    EXPECT_EQ(closed(), (std::vector<std::string>{"1"}));
    EXPECT_EQ(emitted(kEmptiedEvent), 1u);
}

}  // namespace
}  // namespace quorvane::emptied::testing
