/*
 * Checks the global shortcuts against the headless platform, which records hot key calls and lets
 * a test press, drop or refuse keys. Each test gets a fresh Desk, hands bindings to
 * set_global_shortcuts, and then compares the returned failures, the pairs saved in the shell
 * state, the trigger's choice and the events the quick-capture window received. The later tests
 * press the registered keys and so run the real handlers.
 */
#include "shortcuts/global_shortcuts.hpp"

#include <gtest/gtest.h>

#include "shell/windows/labels.hpp"
#include "shortcuts/tests/desk.hpp"

namespace quorvane::shortcuts {
namespace {

using shell::KeyEdge;
using Kind = WantedTrigger::Kind;

class GlobalShortcuts : public ::testing::Test, protected testing::Desk {};

TEST(RefusalReason,
     unreadable_accelerators_are_invalid_in_any_letter_case_and_everything_else_taken) {
    struct Case {
        const char* text;
        const char* reason;
    };
    // Matching is by substring, so "unparseable" is invalid because it contains "parse". "hot key
    // string", with a space, does not match "hotkey string" and falls through to taken, as does an
    // empty text.
    for (const Case c : {
             Case{"Failed to convert HotKey Code", "invalid"},
             Case{"bad HOTKEY STRING given", "invalid"},
             Case{"Empty Token in accelerator", "invalid"},
             Case{"cannot PARSE accelerator \"Ctrl+Nope\"", "invalid"},
             Case{"unparseable", "invalid"},
             Case{"another application holds Control+Q", "taken"},
             Case{"hot key string", "taken"},
             Case{"", "taken"},
         })
        EXPECT_STREQ(refusal_reason(c.text), c.reason) << c.text;
}

TEST_F(GlobalShortcuts, a_combination_held_elsewhere_is_taken_and_dictate_only_sets_the_trigger) {
    // The other holder uses the spelling Control+Q while the binding says CmdOrCtrl+Q. The
    // platform has to see both as the same combination for the refusal to occur.
    platform.hold_hotkey_elsewhere("Control+Q");
    const auto failures = set_global_shortcuts(
        context, {{"dictate", "RightOption"}, {"quickCapture", "CmdOrCtrl+Q"}});
    EXPECT_EQ(failures, (std::vector<ShortcutFailure>{{"quickCapture", "CmdOrCtrl+Q", "taken"}}));
    EXPECT_TRUE(shell.shortcuts().empty());
    // The trigger is set even though the only hot key was refused, because register_all applies it
    // after the loop whatever the failures were.
    EXPECT_EQ(trigger.wanted(), (WantedTrigger{Kind::RightOption, {}}));
    EXPECT_TRUE(platform.hotkeys().empty());
}

// A failure does not end the loop: the last binding is registered after two bad ones and one
// unknown action. "somethingElse" is missing from the failures as well as from the saved pairs,
// and the second "startVoice" succeeds although the first was refused.
TEST_F(GlobalShortcuts, bad_accelerators_and_unknown_actions_register_nothing) {
    const auto failures = set_global_shortcuts(context, {{"quickCapture", "Ctrl+Nope"},
                                                         {"startVoice", ""},
                                                         {"somethingElse", "Alt+K"},
                                                         {"startVoice", "Alt+Shift+D"}});
    EXPECT_EQ(failures, (std::vector<ShortcutFailure>{{"quickCapture", "Ctrl+Nope", "invalid"},
                                                      {"startVoice", "", "invalid"}}));
    EXPECT_EQ(platform.hotkeys(), (std::vector<std::string>{"Alt+Shift+D"}));
    EXPECT_EQ(shell.shortcuts(), (Pairs{{"startVoice", "Alt+Shift+D"}}));
}

TEST_F(GlobalShortcuts, the_dictate_binding_chooses_the_trigger_and_its_absence_turns_it_off) {
    struct Case {
        std::vector<ShortcutBinding> bindings;
        WantedTrigger wanted;
    };
    // With two "dictate" entries the later one counts, so RightOption gives way to the
    // combination. An empty accelerator still makes a Combination, while no "dictate" at all gives
    // None.
    const Case cases[] = {
        {{{"dictate", "Fn"}}, {Kind::Fn, {}}},
        {{{"dictate", "RightOption"}, {"dictate", "Alt+Shift+Space"}},
         {Kind::Combination, "Alt+Shift+Space"}},
        {{{"dictate", ""}}, {Kind::Combination, ""}},
        {{{"quickCapture", "Alt+Shift+Space"}}, {Kind::None, {}}},
    };
    for (const Case& c : cases) {
        // Starting each case from Fn shows that a set without "dictate" really overwrites the
        // earlier choice and does not merely leave a default in place.
        trigger.apply_trigger({Kind::Fn, {}}, false);
        (void)set_global_shortcuts(context, c.bindings);
        EXPECT_EQ(trigger.wanted(), c.wanted) << c.bindings.front().accelerator;
    }
}

// "Ctrl+Nope" is reported as unsupported and not as invalid, because without hot key support the
// accelerator is never handed to the platform to be read.
TEST_F(GlobalShortcuts, without_system_wide_keys_every_binding_is_unsupported) {
    platform.refuse_hotkeys(true);
    EXPECT_EQ(set_global_shortcuts(
                  context, {{"quickCapture", "Alt+Shift+Space"}, {"startVoice", "Ctrl+Nope"}}),
              (std::vector<ShortcutFailure>{{"quickCapture", "Alt+Shift+Space", "unsupported"},
                                            {"startVoice", "Ctrl+Nope", "unsupported"}}));
}

// Alt+Shift+Space moves from quickCapture to startVoice. Both the platform's keys and the saved
// pairs must hold just the new binding, with nothing left of the first set.
TEST_F(GlobalShortcuts, a_new_set_replaces_every_earlier_registration) {
    (void)set_global_shortcuts(
        context, {{"quickCapture", "Alt+Shift+Space"}, {"startVoice", "Alt+Shift+D"}});
    (void)set_global_shortcuts(context, {{"startVoice", "Alt+Shift+Space"}});
    EXPECT_EQ(platform.hotkeys(), (std::vector<std::string>{"Alt+Shift+Space"}));
    EXPECT_EQ(shell.shortcuts(), (Pairs{{"startVoice", "Alt+Shift+Space"}}));
}

TEST_F(GlobalShortcuts,
       the_watchdog_re_registers_all_when_one_was_dropped_and_keeps_state_and_trigger) {
    (void)set_global_shortcuts(
        context,
        {{"dictate", "Fn"}, {"quickCapture", "Alt+Shift+Space"}, {"startVoice", "Alt+Shift+D"}});
    global_shortcuts_watchdog(context);
    EXPECT_EQ(trigger.refreshes(), 1u);  // all held: only the trigger is refreshed

    platform.drop_hotkey("Alt+Shift+D");
    // Clears the calls made during set-up, so the comparison below sees those of the watchdog run
    // alone.
    platform.clear_calls();
    global_shortcuts_watchdog(context);
    // One dropped key causes a full renewal: everything is unregistered, then both saved keys are
    // registered in their saved order, including the one that was still held.
    EXPECT_EQ(platform.calls(),
              (std::vector<std::string>{"hotkeys unregister", "hotkey register Alt+Shift+Space",
                                        "hotkey register Alt+Shift+D"}));
    EXPECT_EQ(shell.shortcuts(),
              (Pairs{{"quickCapture", "Alt+Shift+Space"}, {"startVoice", "Alt+Shift+D"}}));
    // Re-registration passes Keep, which leaves the recorded Fn in place. It also takes the path
    // without a refresh, so the count below stays at 1.
    EXPECT_EQ(trigger.wanted(), (WantedTrigger{Kind::Fn, {}}));
    EXPECT_EQ(trigger.refreshes(), 1u);
}

// The saved quickCapture key is still held here, so the trigger's combination alone brings about
// the re-registration.
TEST_F(GlobalShortcuts, the_watchdog_also_checks_the_triggers_combination) {
    (void)set_global_shortcuts(context,
                               {{"dictate", "Alt+Shift+Space"}, {"quickCapture", "Alt+Shift+K"}});
    platform.clear_calls();
    global_shortcuts_watchdog(context);  // the trigger's combination is not among ours: re-register
    EXPECT_EQ(platform.calls().front(), "hotkeys unregister");
    EXPECT_EQ(trigger.wanted(), (WantedTrigger{Kind::Combination, "Alt+Shift+Space"}));
}

TEST_F(GlobalShortcuts, the_quick_capture_key_toggles_the_window_and_ignores_releases) {
    ASSERT_TRUE(set_global_shortcuts(context, {{"quickCapture", "CmdOrCtrl+Shift+Space"}}).empty());
    // The key is pressed by its resolved spelling, Ctrl+Shift+Space, although it was bound as
    // CmdOrCtrl+Shift+Space.
    ASSERT_TRUE(platform.press_hotkey("Ctrl+Shift+Space", KeyEdge::Pressed));
    EXPECT_TRUE(shell::qc_visible(platform));
    ASSERT_TRUE(platform.press_hotkey("Ctrl+Shift+Space", KeyEdge::Released));
    EXPECT_TRUE(shell::qc_visible(platform));
    ASSERT_TRUE(platform.press_hotkey("Ctrl+Shift+Space", KeyEdge::Pressed));
    EXPECT_FALSE(shell::qc_visible(platform));
    // Three key edges give two events: the first press summons, the release is ignored and the
    // second press dismisses.
    EXPECT_EQ(received(), (std::vector<std::string>{R"(quickcapture:summon {"mode":"compose"})",
                                                    "quickcapture:dismiss null"}));
}

TEST_F(GlobalShortcuts, holding_start_voice_while_hidden_summons_once_and_repeats_add_nothing) {
    ASSERT_TRUE(set_global_shortcuts(context, {{"startVoice", "Alt+Shift+D"}}).empty());
    // Four presses without a release stand for key repeat. The first one sets the voice flag and
    // summons the window; the other three find the flag set and return early.
    for (int press = 0; press < 4; ++press)
        ASSERT_TRUE(platform.press_hotkey("Alt+Shift+D", KeyEdge::Pressed));
    ASSERT_TRUE(platform.press_hotkey("Alt+Shift+D", KeyEdge::Released));
    ASSERT_TRUE(
        platform.press_hotkey("Alt+Shift+D", KeyEdge::Released));  // a stray release: nothing
    // The summon comes from showing the window and precedes voice-press, so the window is in
    // recording mode before it hears of the key. The first release clears the flag, which is why
    // the second one adds no event.
    EXPECT_EQ(received(), (std::vector<std::string>{R"(quickcapture:summon {"mode":"recording"})",
                                                    R"(quickcapture:voice-press {"summoned":true})",
                                                    "quickcapture:voice-release null"}));
    EXPECT_FALSE(shell.voice_key_down());

    // With the window already up the press does not summon it.
    forget_received();
    ASSERT_TRUE(platform.press_hotkey("Alt+Shift+D", KeyEdge::Pressed));
    EXPECT_EQ(received(),
              (std::vector<std::string>{R"(quickcapture:voice-press {"summoned":false})"}));
}

TEST_F(GlobalShortcuts, a_press_whose_summon_fails_keeps_the_key_down_until_released) {
    // Closing the window for good leaves nothing to present, so the press below gets no further
    // than setting the flag.
    ASSERT_TRUE(platform.user_closes(shell::kQuickCapture).prevent_close == false);
    ASSERT_TRUE(set_global_shortcuts(context, {{"startVoice", "Alt+Shift+D"}}).empty());
    ASSERT_TRUE(platform.press_hotkey("Alt+Shift+D", KeyEdge::Pressed));
    EXPECT_TRUE(shell.voice_key_down());
    ASSERT_TRUE(platform.press_hotkey("Alt+Shift+D", KeyEdge::Released));
    EXPECT_FALSE(shell.voice_key_down());
    // The release does find the flag set, but without a window there is no voice-release to send.
    EXPECT_TRUE(received().empty());
}

}  // namespace
}  // namespace quorvane::shortcuts
