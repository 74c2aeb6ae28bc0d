// The start-up step of dictation over the headless desktop, its loop on a
// thread of its own: the pill, the Escape thread over the desktop's keys,
// and what the session's changes and the pill's page loads do to a take.
#include "dictation/trigger/install.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "dictation/history_store.hpp"
#include "dictation/trigger/session_watch.hpp"
#include "dictation/trigger/tests/trigger_host_fixture.hpp"
#include "dispatch/events.hpp"
#include "shell/services/desktop_session_events.hpp"
#include "shell/windows/dictation_pill.hpp"
#include "shell/windows/labels.hpp"
#include "shell/tests/session_services.hpp"
#include "test_support/eventually.hpp"
#include "voice/voice_state.hpp"

namespace quorvane::dictation::trigger {
namespace {

using namespace std::chrono_literals;
using shell::SessionChange;

using quorvane::testing::eventually;

class Install : public TriggerHostTest {
protected:
    void SetUp() override {
        TriggerHostTest::SetUp();
        states.manage(shell_state);
        states.manage(voice);
        states.manage(std::make_shared<DictationState>(folder.path()));
    }

    quorvane_support::Result<void, error::BridgeError> installed() {
        return on_loop([this] { return install(app, host); });
    }
    std::size_t trigger_events() { return events("dictation:trigger").size(); }
    // The page was told the take was cancelled.
    bool said_cancelled(std::uint64_t take) {
        for (const auto& said : sink.named("dictation://state")) {
            const auto state = nlohmann::json::parse(said.payload_json);
            if (state.value("take", std::uint64_t{0}) == take &&
                state.value("state", "") == "cancelled")
                return true;
        }
        return false;
    }

    quorvane::testing::TempFolder folder;
    dispatch::StateRegistry states;
    dispatch::RecordingEventSink sink;
    shell::AppHandle app{platform, states, sink, {}};
    std::shared_ptr<voice::VoiceState> voice = std::make_shared<voice::VoiceState>();
};

TEST_F(Install, the_pill_is_a_hidden_notice_that_never_takes_the_keyboard) {
    ASSERT_TRUE(installed());
    const auto pill = platform.window(shell::kDictation);
    ASSERT_TRUE(pill);
    EXPECT_TRUE(pill->notice);
    EXPECT_FALSE(pill->ignores_pointer);
    EXPECT_FALSE(pill->visible);
    EXPECT_FALSE(pill->spec.focused);
    EXPECT_EQ(pill->size, (shell::Size{360, 56}));
}

TEST_F(Install,
       over_an_existing_pill_it_builds_none_and_still_starts_escape_and_the_session_watch) {
    ASSERT_TRUE(shell::create_dictation_pill(platform));
    platform.clear_calls();
    ASSERT_TRUE(installed());
    for (const std::string& call : platform.calls())
        EXPECT_EQ(call.find("create"), std::string::npos) << call;
    EXPECT_TRUE(states.has<EscapeThread>());
    EXPECT_TRUE(platform.scripted_session_events().change(SessionChange::ScreenSaverOff));
}

TEST_F(Install, a_pill_the_desktop_refuses_fails_with_window_and_sets_up_nothing_else) {
    platform.refuse_windows({shell::kDictation});
    auto result = installed();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind(), "invalidArgument");
    EXPECT_NE(result.error().display().find("window"), std::string::npos)
        << result.error().display();
    EXPECT_FALSE(states.has<EscapeThread>());
    EXPECT_FALSE(platform.scripted_session_events().change(SessionChange::Sleeping));
}

TEST_F(Install, a_pill_that_cannot_be_a_panel_lets_clicks_through_and_says_so) {
    platform.refuse_panels(true);
    ASSERT_TRUE(installed());
    const auto pill = platform.window(shell::kDictation);
    ASSERT_TRUE(pill);
    EXPECT_FALSE(pill->notice);
    EXPECT_TRUE(pill->ignores_pointer);
    EXPECT_NE(log().find("pill_stays_plain_window"), std::string::npos);
}

TEST_F(Install, a_live_take_holds_escape_by_what_is_in_force_and_lets_go_when_it_ends) {
    ASSERT_TRUE(installed());
    on_loop([this] { return host->settings_changed(Setting::of_key(SingleKey::Fn)); });
    // The take's news comes through the observer the install put on the
    // dictation state, which keeps only the first.
    auto dictation = states.get<DictationState>();
    EXPECT_FALSE(dictation->observe([](std::uint64_t, const pipeline::TakeNews&) {}));
    using pipeline::Stage;
    dictation->tell(4, pipeline::TakeNews::of(pipeline::TakeNews::Kind::Opening));
    dictation->tell(4, pipeline::TakeNews::said(Stage::of(Stage::Kind::Listening)));
    EXPECT_TRUE(eventually([&] { return platform.hot_keys().registered("Escape"); }));
    EXPECT_TRUE(eventually([&] { return platform.hot_keys().registered("Alt+Shift+Escape"); }));
    dictation->tell(4, pipeline::TakeNews::said(Stage::of(Stage::Kind::Cancelled)));
    EXPECT_TRUE(eventually([&] { return !platform.hot_keys().registered("Escape"); }));
    EXPECT_FALSE(platform.hot_keys().registered("Alt+Shift+Escape"));
    EXPECT_TRUE(platform.hot_keys().registered("Alt+Shift+Space"));
}

TEST_F(Install, at_exit_the_escape_thread_lets_go_of_what_it_held) {
    ASSERT_TRUE(installed());
    auto thread = states.get<EscapeThread>();
    thread->hold()->observe(9, TakeNews::Opening);  // no copy kept: exit ends the hold
    ASSERT_TRUE(eventually([&] { return platform.hot_keys().registered("Escape"); }));
    app.release_at_exit();
    EXPECT_FALSE(platform.hot_keys().registered("Escape"));
    EXPECT_EQ(thread->hold(), nullptr);
    shell_state->poke_esc();  // wakes nobody
    EXPECT_FALSE(platform.hot_keys().registered("Escape"));
}

TEST_F(Install, sleep_the_screen_saver_and_a_new_page_load_cancel_the_running_take) {
    ASSERT_TRUE(installed());
    const std::function<bool()> causes[] = {
        [&] { return platform.scripted_session_events().change(SessionChange::Sleeping); },
        [&] { return platform.scripted_session_events().change(SessionChange::ScreenSaverOn); },
        [&] { return platform.page_starts_loading(shell::kDictation); },
    };
    std::uint64_t take = 0;
    for (const auto& cause : causes) {
        ASSERT_TRUE(voice->claim_dictation(++take));
        ASSERT_TRUE(cause());
        EXPECT_TRUE(eventually([&] { return said_cancelled(take); })) << "cause " << take;
        EXPECT_FALSE(voice->holds_dictation(take));
    }
}

TEST_F(Install, waking_applies_the_trigger_again_and_says_so_only_when_it_changed) {
    ASSERT_TRUE(installed());
    on_loop([this] { return host->settings_changed(Setting::of_key(SingleKey::Fn)); });
    ASSERT_EQ(trigger_events(), 1u);
    ASSERT_TRUE(platform.scripted_session_events().change(SessionChange::Woke));
    on_loop([] { return 0; });  // the refresh posted by the change has run
    EXPECT_EQ(trigger_events(), 1u);

    platform.scripted_modifiers().allow(true);
    ASSERT_TRUE(platform.scripted_session_events().change(SessionChange::Unlocked));
    on_loop([] { return 0; });
    EXPECT_EQ(trigger_events(), 2u);
    EXPECT_EQ(host->status().permission, "granted");
}

// The session's services on private buses, heard through the real source.
class InstallOnBuses : public Install {
protected:
    void SetUp() override {
        ASSERT_TRUE(services.ready());
        Install::SetUp();
        platform.use_session_events(std::make_unique<shell::DesktopSessionEvents>());
        ASSERT_TRUE(installed());
    }
    quorvane::testing::SessionServices services;
};

TEST_F(InstallOnBuses, logind_preparing_for_sleep_or_the_screen_saver_coming_on_cancels_the_take) {
    ASSERT_TRUE(voice->claim_dictation(1));
    ASSERT_TRUE(services.prepare_for_sleep(true));
    EXPECT_TRUE(eventually([&] { return said_cancelled(1); }));

    ASSERT_TRUE(voice->claim_dictation(2));
    ASSERT_EQ(
        services.call(services.session, quorvane::testing::kScreenSaver,
                      quorvane::testing::kScreenSaverPath, "org.freedesktop.DBus.Mock.EmitSignal",
                      {quorvane::testing::kScreenSaver, "ActiveChanged", "b", "[<true>]"}),
        0);
    EXPECT_TRUE(eventually([&] { return said_cancelled(2); }));
}

TEST_F(InstallOnBuses, waking_says_the_trigger_changed_only_when_it_did) {
    on_loop([this] { return host->settings_changed(Setting::of_key(SingleKey::Fn)); });
    ASSERT_EQ(trigger_events(), 1u);
    ASSERT_TRUE(services.prepare_for_sleep(false));  // nothing changed
    platform.scripted_modifiers().allow(true);
    ASSERT_TRUE(services.prepare_for_sleep(false));  // listening is allowed now
    // The wakes are handled in order: once the second has changed the
    // status, the first has long run.
    ASSERT_TRUE(eventually([&] { return host->status().permission == "granted"; }));
    on_loop([] { return 0; });
    EXPECT_EQ(trigger_events(), 2u);
}

TEST(SessionAct, leaving_cancels_returning_rearms_and_the_screen_saver_going_off_does_nothing) {
    const std::pair<SessionChange, SessionAct> cases[] = {
        {SessionChange::Sleeping, SessionAct::Cancel},
        {SessionChange::Locked, SessionAct::Cancel},
        {SessionChange::Inactive, SessionAct::Cancel},
        {SessionChange::ScreenSaverOn, SessionAct::Cancel},
        {SessionChange::Woke, SessionAct::Rearm},
        {SessionChange::Unlocked, SessionAct::Rearm},
        {SessionChange::Active, SessionAct::Rearm},
        {SessionChange::ScreenSaverOff, SessionAct::Nothing},
    };
    for (const auto& [change, act] : cases)
        EXPECT_EQ(act_on(change), act) << static_cast<int>(change);
}

}  // namespace
}  // namespace quorvane::dictation::trigger
