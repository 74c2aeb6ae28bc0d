/*
 * Runs the escape handling started by start_escape against the headless platform and the real
 * dictation and voice states. A test makes a take live, waits for the Escape keys to be
 * registered, then presses them or ends the take, and reads the recorded events. The keys are
 * grabbed and released on another thread, so checks on them poll instead of looking once.
 */
#include <gtest/gtest.h>

#include <thread>

#include "diag/log.hpp"
#include "dictation/trigger/escape.hpp"
#include "shell/headless/headless_platform.hpp"
#include "test_support/temp_folder.hpp"
#include "test_support/eventually.hpp"
#include "voice/voice_state.hpp"

namespace quorvane::dictation::trigger {
namespace {

using namespace std::chrono_literals;
using Keys = std::vector<std::string>;

// Escape over the headless platform's hot keys, with a take of the real
// dictation state made live by hand (its slot claimed, "listening" said).
class LiveEscape : public ::testing::Test {
protected:
    quorvane::testing::TempFolder temp;
    shell::headless::HeadlessPlatform platform;
    dispatch::StateRegistry states;
    dispatch::RecordingEventSink events;
    std::shared_ptr<pipeline::DictationState> state =
        std::make_shared<pipeline::DictationState>(temp.path());
    std::shared_ptr<voice::VoiceState> voice = std::make_shared<voice::VoiceState>();
    // With this fallback in force the keys to expect are Escape and Alt+Shift+Escape: the
    // shortcut's modifiers joined to Escape.
    Active active{Active::Kind::Fallback, SingleKey::Fn, "Alt+Shift+Space"};
    // Declared last so that it is destroyed first, while the platform, the states and the events
    // it was started with still exist.
    std::optional<Escape> escape;

    void SetUp() override {
        // The log is installed for the whole process, so its folder is static and outlives each
        // single test.
        static quorvane::testing::TempFolder logs;
        if (!diag::installed()) diag::install(diag::Log::start(logs.path(), std::nullopt, {}));
        states.manage(state);
        states.manage(voice);
        escape = start_escape(platform, states, events, [this] { return active; });
    }

    // Brings a take to "listening" and returns its number. The voice slot is claimed before the
    // take opens, and the guard from the opening is what the listening step needs. This says one
    // state event, which the counts in the tests include.
    std::uint64_t listening() {
        const auto take = state->mint();
        EXPECT_TRUE(voice->claim_dictation(take));
        auto guard = state->opening(events, *voice, take);
        pipeline::Started record;
        record.take = take;
        record.spool_id = pipeline::spool_id_of(take);
        EXPECT_TRUE(state->listening(events, *voice, guard, std::move(record)));
        return take;
    }

    bool held_becomes(const Keys& keys) {
        return quorvane::testing::eventually([&] { return platform.hotkeys() == keys; });
    }
    std::size_t named(const char* event) { return events.named(event).size(); }
    // Waits for at least the count but then demands exactly that many, so a surplus event already
    // recorded fails the check.
    bool named_becomes(const char* event, std::size_t count) {
        (void)quorvane::testing::eventually([&] { return named(event) >= count; });
        return named(event) == count;
    }
};

TEST_F(LiveEscape,
       escape_during_listening_tells_the_pill_cancels_the_take_and_lets_go_of_the_keys) {
    const auto take = listening();
    ASSERT_TRUE(held_becomes({"Escape", "Alt+Shift+Escape"}));
    ASSERT_TRUE(platform.press_hotkey("Escape", shell::KeyEdge::Pressed));
    ASSERT_TRUE(named_becomes("dictation:esc", 1));
    EXPECT_EQ(events.named("dictation:esc")[0].target, dispatch::EventTarget::window("dictation"));
    // The first state event is the "listening" from the setup, so the cancellation is the second,
    // at index 1.
    ASSERT_TRUE(named_becomes(pipeline::kStateEvent, 2));
    EXPECT_EQ(events.named(pipeline::kStateEvent)[1].payload()["state"], "cancelled");
    EXPECT_TRUE(held_becomes({}));
    EXPECT_FALSE(voice->holds_dictation(take));
    EXPECT_FALSE(escape->hold->live_take());
}

TEST_F(LiveEscape, a_release_or_a_press_after_the_take_ended_cancels_nothing_and_tells_no_pill) {
    const auto take = listening();
    ASSERT_TRUE(held_becomes({"Escape", "Alt+Shift+Escape"}));
    // The platform delivers the release, since the key is registered, but only a press may cancel,
    // so the take keeps its slot.
    ASSERT_TRUE(platform.press_hotkey("Escape", shell::KeyEdge::Released));
    EXPECT_TRUE(voice->holds_dictation(take));
    // The take ends on its own; the keys go with its next notice.
    ASSERT_TRUE(voice->release_dictation(take));
    state->say_last(events, take, pipeline::Stage::error(error::BridgeError::audio("gone")));
    ASSERT_TRUE(held_becomes({}));
    // The keys are no longer registered and cannot be pressed, so the handler is called directly,
    // like a press that was already on its way when the take ended.
    on_escape(states, events, escape->hold);
    std::this_thread::sleep_for(50ms);  // nothing is to come; give a wrong worker its chance
    EXPECT_EQ(named("dictation:esc"), 0u);
    // The two are "listening" and the error; a cancellation would have made a third.
    EXPECT_EQ(named(pipeline::kStateEvent), 2u);
}

TEST_F(LiveEscape, the_pipelines_notices_map_to_live_and_ended) {
    using K = pipeline::TakeNews::Kind;
    using S = pipeline::Stage::Kind;
    EXPECT_EQ(escape_news(pipeline::TakeNews::of(K::Opening)), TakeNews::Opening);
    EXPECT_EQ(escape_news(pipeline::TakeNews::said(pipeline::Stage::of(S::Listening))),
              TakeNews::Listening);
    // Transcribing counts as ended although the take still has work to do: Escape is held only
    // while a take opens or listens.
    for (auto stage : {S::Transcribing, S::Cancelled, S::Done, S::Error})
        EXPECT_EQ(escape_news(pipeline::TakeNews::said(pipeline::Stage::of(stage))),
                  TakeNews::Ended);
    EXPECT_EQ(escape_news(pipeline::TakeNews::of(K::Abandoned)), TakeNews::Ended);
    EXPECT_EQ(escape_news(pipeline::TakeNews::of(K::Finishing)), TakeNews::Ended);
}

}  // namespace
}  // namespace quorvane::dictation::trigger
