/*
 * Follows a click from the alert's identifier to the main window. The router holds clicks until
 * `attach` connects it to the application; from then on a click parks the entry id in `AlertOpens`
 * and sends an event without the id, so the receiver has to take it from there. The fake platform
 * records its calls as text, and the tests count and compare those lines.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "dispatch/events.hpp"
#include "dispatch/state_registry.hpp"
#include "notifications/alert_open.hpp"
#include "shell/windows/app.hpp"
#include "shell/headless/headless_platform.hpp"

namespace quorvane::notifications {
namespace {

constexpr const char* kFirst = "3F2504E0-4F89-41D3-9A0C-0305E82C3301";
constexpr const char* kSecond = "6ba7b810-9dad-11d1-80b4-00c04fd430c8";
constexpr const char* kThird = "9C1F3A44-7E21-4B0A-8D3E-5F6A7B8C9D0E";

// The text between the prefix and the last dot must be an entry id, so "update" gives nothing, and
// the prefix is matched with its case.
TEST(EntryIdInIdentifier, reads_the_id_as_written_or_nothing) {
    struct Case {
        std::string identifier;
        std::optional<std::string> id;
    } cases[] = {
        {std::string("quorvane.") + kFirst + ".1700000000000", kFirst},
        {std::string("quorvane.") + kSecond + ".1", kSecond},  // lower case is passed on as is
        {"quorvane.update.1700000000000", std::nullopt},
        {std::string("quorvane.") + kFirst, std::nullopt},  // the last "." ends the id's own text
        {std::string("other.") + kFirst + ".1", std::nullopt},
        {std::string("Quorvane.") + kFirst + ".1", std::nullopt},
        {"quorvane.", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(entry_id_in_identifier(c.identifier), c.id) << c.identifier;
}

class ClickRouting : public ::testing::Test {
protected:
    // Can be called repeatedly in one test: windows and `AlertOpens` are made the first time only,
    // while the application is built anew with the given arguments. Clearing the calls last makes
    // `opened` count from this start.
    void start(std::vector<std::string> args) {
        if (!platform.has_window("main")) {
            for (const char* label : {"main", "quick-capture"}) {
                shell::WindowSpec spec;
                spec.label = label;
                ASSERT_TRUE(platform.create_window(spec));
            }
            states.manage_new<AlertOpens>();
        }
        app.emplace(platform, states, events, std::move(args));
        platform.clear_calls();
    }
    int opened() const {
        const auto calls = platform.calls();
        return static_cast<int>(
            std::count(calls.begin(), calls.end(), "emit alert:open main null"));
    }
    // Taking also empties the slot. The table below relies on it: its third case expects nothing
    // although the second parked an entry in the same `AlertOpens`.
    std::optional<std::string> taken() { return states.get<AlertOpens>()->take(); }

    shell::headless::HeadlessPlatform platform;
    dispatch::StateRegistry states;
    dispatch::RecordingEventSink events;
    std::optional<shell::AppHandle> app;
    ClickRouter router;
};

TEST_F(ClickRouting, after_attach_a_click_parks_the_entry_shows_main_and_tells_main_only) {
    start({"quorvane"});
    attach(*app, router);
    EXPECT_EQ(opened(), 0);
    router.route(kFirst);
    EXPECT_EQ(opened(), 1);
    EXPECT_EQ(taken(), kFirst);
    EXPECT_TRUE(platform.window("main")->visible);
    // The "quick-capture" window exists too, so an event sent to every window would show up here
    // as a second kind of line.
    for (const auto& call : platform.calls())
        if (call.starts_with("emit alert:open")) {
            EXPECT_EQ(call, "emit alert:open main null");
        }
}

TEST_F(ClickRouting, what_waits_before_attach_opens_once_and_the_latest_wins) {
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> clicks;
        std::optional<std::string> opens;
    } cases[] = {
        {{"quorvane"}, {kFirst, kSecond}, kSecond},
        {{"quorvane", std::string("quorvane-alert://open/") + kThird}, {kFirst}, kThird},
        {{"quorvane", "quorvane-alert://open/"}, {}, std::nullopt},
        {{"quorvane"}, {}, std::nullopt},
    };
    for (const auto& c : cases) {
        // A new router for each case, since one that is already attached would no longer hold
        // clicks back.
        ClickRouter fresh;
        start(c.args);
        for (const auto& id : c.clicks) fresh.route(id);
        // In the second case `kFirst` was clicked and the arguments name `kThird`; the link in the
        // arguments counts as the later one, so one event is sent and `kThird` is parked.
        attach(*app, fresh);
        EXPECT_EQ(opened(), c.opens ? 1 : 0) << ::testing::PrintToString(c.args);
        EXPECT_EQ(taken(), c.opens);
    }
}

}  // namespace
}  // namespace quorvane::notifications
