/*
 * Drives the login-item commands through a real dispatcher and compares their whole JSON answers.
 * The fixture points XDG_CONFIG_HOME into a temporary folder and registers the marker states
 * there, so the tests touch neither the user's autostart entry nor the user's markers. One test
 * walks the settings through on and off; the other makes a write fail and checks both the error
 * and what is left afterwards.
 */
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <future>

#include <gtest/gtest.h>

#include "test_support/temp_folder.hpp"
#include "dispatch/dispatcher.hpp"
#include "login_item/commands.hpp"
#include "quorvane_support/faults.hpp"

namespace quorvane::login_item {
namespace {

using quorvane::testing::TempFolder;

class LoginItemCommands : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("XDG_CONFIG_HOME", (folder_.path() / "config").c_str(), 1);
        ASSERT_TRUE(register_commands(dispatcher_));
        // Both states point at markers in the temporary folder, so a test can look at the same
        // files as the commands.
        states_.manage(std::make_shared<ChoseStartAtLogin>(ChoseStartAtLogin{folder_.path() / kChoseStartAtLoginFile}));
        states_.manage(std::make_shared<ShowWindowAtLogin>(ShowWindowAtLogin{folder_.path() / kShowWindowAtLoginFile}));
    }
    // Turns the asynchronous reply into a string: "ok " or "error " followed by the JSON, or
    // "timeout" after ten seconds.
    std::string call(const std::string& name, const std::string& args) {
        // The promise is shared with the responder, so a reply that comes after the timeout still
        // finds it alive.
        auto answered = std::make_shared<std::promise<std::string>>();
        auto future = answered->get_future();
        dispatcher_.dispatch(dispatch::Call{name, dispatch::Payload::json(args), "main",
                                            dispatch::Responder([answered](dispatch::Reply r) {
                                                answered->set_value((r.ok ? "ok " : "error ") + r.json);
                                            })});
        return future.wait_for(std::chrono::seconds(10)) == std::future_status::ready ? future.get() : "timeout";
    }

    // The dispatcher is built from the registry and the sink, so it is declared after them:
    // members are constructed in this order and destroyed in reverse.
    TempFolder folder_;
    dispatch::StateRegistry states_;
    dispatch::NullEventSink events_;
    dispatch::Dispatcher dispatcher_{dispatch::Services{states_, events_}};
};

TEST_F(LoginItemCommands, turning_on_and_off_keeps_the_choice_and_the_entry_in_step) {
    EXPECT_EQ(call("login_item_status", "{}"),
              R"(ok {"supported":true,"enabled":false,"translocated":false,"showWindow":false})");
    EXPECT_EQ(call("login_item_set", R"({"on":true})"),
              R"(ok {"supported":true,"enabled":true,"translocated":false,"showWindow":false})");
    EXPECT_TRUE(marker_exists(folder_.path() / kChoseStartAtLoginFile));
    EXPECT_EQ(call("login_item_show_window", R"({"on":true})"),
              R"(ok {"supported":true,"enabled":true,"translocated":false,"showWindow":true})");
    // Turning the entry off leaves showWindow true: the two settings are independent, and only the
    // choice marker goes with the entry.
    EXPECT_EQ(call("login_item_set", R"({"on":false})"),
              R"(ok {"supported":true,"enabled":false,"translocated":false,"showWindow":true})");
    EXPECT_FALSE(marker_exists(folder_.path() / kChoseStartAtLoginFile));
    // Removing an absent standing marker is no failure.
    EXPECT_EQ(call("login_item_show_window", R"({"on":false})"),
              R"(ok {"supported":true,"enabled":false,"translocated":false,"showWindow":false})");
    EXPECT_EQ(call("login_item_show_window", R"({"on":false})"),
              R"(ok {"supported":true,"enabled":false,"translocated":false,"showWindow":false})");
}

// A full disk, the entry's write failing at its fault point as one would.
TEST_F(LoginItemCommands, an_entry_the_disk_cannot_take_is_a_storage_failure_in_words) {
    quorvane_support::faults::Plan full;
    full.fail_at = 1;
    full.fail_errno = ENOSPC;
    // The plan is armed for this one call and disarmed before the checks, so the status call at
    // the end runs without the fault.
    quorvane_support::faults::arm(full);
    const std::string answer = call("login_item_set", R"({"on":true})");
    quorvane_support::faults::disarm();
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    EXPECT_EQ(answer.rfind(R"(error {"kind":"storage",)", 0), 0u) << answer;
    EXPECT_NE(answer.find("No space left on device"), std::string::npos) << answer;
    // The failed call must not leave a setting that reads as enabled.
    EXPECT_EQ(call("login_item_status", "{}"),
              R"(ok {"supported":true,"enabled":false,"translocated":false,"showWindow":false})");
}

}  // namespace
}  // namespace quorvane::login_item
