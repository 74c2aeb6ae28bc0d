/*
 * Feeds settings, listener news and refreshes to a DictateTrigger and checks two things after
 * each: the outcome it returns and the calls it made on a RecordingRegistrar, in order. No desktop
 * or real listener takes part. News carries the generation its listener was started with, so the
 * numbers in the expected "start" calls are the ones the tests must send back. Most tests clear
 * the recorded calls between steps, so that each expectation covers one change alone.
 */
#include "dictation/trigger/dictate_trigger.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "diag/log.hpp"
#include "dictation/trigger/tests/recording_registrar.hpp"
#include "test_support/temp_folder.hpp"

namespace quorvane::dictation::trigger {
namespace {

using single_key::News;
using single_key::SingleKey;
using testing::RecordingRegistrar;
using Calls = std::vector<std::string>;

// The dump keeps the order of the keys, so comparing text checks the order as well as the values.
std::string status_text(const TriggerStatus& status) {
    return status.to_json().dump();
}

// Counts how often the name stands in the diagnostic log. The log is installed once for the whole
// process and keeps growing, so a caller must compare against a count taken earlier, not against a
// fixed number.
std::size_t log_count(std::string_view name) {
    static quorvane::testing::TempFolder folder;
    // Another test may have installed the log already; the file is therefore read from the
    // installed log's folder, not from this one.
    if (!diag::installed())
        diag::install(diag::Log::start(folder.path() / "logs", std::nullopt, {}));
    std::ifstream in(diag::installed()->folder() / "diagnostic.log");
    std::stringstream text;
    text << in.rdbuf();
    const std::string all = text.str();
    std::size_t count = 0;
    for (std::size_t at = all.find(name); at != std::string::npos; at = all.find(name, at + 1))
        ++count;
    return count;
}

TEST(DictateTrigger, a_single_key_without_listening_leaves_the_fallback_alone) {
    DictateTrigger trigger;
    RecordingRegistrar desk;
    // The true says that listening is not allowed: the status reads "not_granted" and no "start"
    // call is made.
    const Outcome out =
        trigger.apply(Change::of_settings(Setting::of_key(SingleKey::Fn), true), desk);
    EXPECT_EQ(
        status_text(out.status),
        R"({"active":"fallback","singleKey":"fn","permission":"not_granted","tap":"off","refused":null})");
    EXPECT_EQ(desk.calls, (Calls{"register Alt+Shift+Space"}));
    EXPECT_TRUE(out.status_changed);
    EXPECT_TRUE(out.active_changed);
}

TEST(DictateTrigger, the_first_news_heard_puts_the_key_in_force_and_gives_back_the_fallback) {
    DictateTrigger trigger;
    RecordingRegistrar desk;
    Outcome out = trigger.apply(Change::of_settings(Setting::of_key(SingleKey::Fn), false), desk);
    EXPECT_EQ(
        status_text(out.status),
        R"({"active":"fallback","singleKey":"fn","permission":"granted","tap":"proving","refused":null})");
    // The fallback is registered before the listener starts, so a shortcut already works while the
    // key is still being proved.
    EXPECT_EQ(desk.calls, (Calls{"register Alt+Shift+Space", "start fn 1"}));

    desk.calls.clear();
    out = trigger.apply(Change::of_news(1, News::Heard), desk);
    EXPECT_EQ(out.status.active, "singleKey");
    EXPECT_EQ(out.status.tap, "ok");
    EXPECT_EQ(desk.calls, (Calls{"unregister Alt+Shift+Space"}));
    EXPECT_EQ(trigger.active(), (Active{Active::Kind::SingleKey, SingleKey::Fn, {}}));

    desk.calls.clear();
    // The same news again must be a no-op: the fallback is already given back and must not be
    // unregistered twice.
    out = trigger.apply(Change::of_news(1, News::Heard), desk);
    EXPECT_FALSE(out.status_changed);
    EXPECT_FALSE(out.active_changed);
    EXPECT_TRUE(desk.calls.empty());
}

TEST(DictateTrigger, switching_keys_restarts_the_listener_and_old_news_is_ignored) {
    DictateTrigger trigger;
    RecordingRegistrar desk;
    trigger.apply(Change::of_settings(Setting::of_key(SingleKey::Fn), false), desk);
    trigger.apply(Change::of_news(1, News::Heard), desk);
    desk.calls.clear();
    Outcome out =
        trigger.apply(Change::of_settings(Setting::of_key(SingleKey::RightOption), false), desk);
    EXPECT_EQ(out.status.tap, "proving");
    EXPECT_EQ(out.status.active, "fallback");
    // The fallback comes back first, then the old listener stops, and the new one starts under
    // generation 2.
    EXPECT_EQ(desk.calls, (Calls{"register Alt+Shift+Space", "stop", "start rightOption 2"}));

    desk.calls.clear();
    out = trigger.apply(Change::of_news(1, News::Heard), desk);
    EXPECT_FALSE(out.status_changed);
    EXPECT_TRUE(desk.calls.empty());
    // Generation 1 belongs to the stopped listener. Taken as current, this news would turn the
    // permission to "not_granted" although the new listener is still allowed.
    out = trigger.apply(Change::of_news(1, News::PermissionLost), desk);
    EXPECT_EQ(out.status.permission, "granted");
}

TEST(DictateTrigger, news_moves_the_listener_state) {
    struct Case {
        std::vector<News> news;
        const char* tap;
        const char* active;
        const char* permission;
    };
    // In the third case the key comes into force through BackOn without any Heard, so either one
    // proves the listener. Only a lost permission changes the permission field; a stall leaves it
    // granted.
    const Case cases[] = {
        {{News::Stalled}, "stalled", "fallback", "granted"},
        {{News::Heard, News::Stalled}, "stalled", "fallback", "granted"},
        {{News::Stalled, News::BackOn}, "ok", "singleKey", "granted"},
        {{News::PermissionLost}, "dead", "fallback", "not_granted"},
    };
    for (const Case& c : cases) {
        DictateTrigger trigger;
        RecordingRegistrar desk;
        trigger.apply(Change::of_settings(Setting::of_key(SingleKey::Fn), false), desk);
        Outcome out;
        // A fresh trigger starts its first listener as generation 1, so each case can send 1. The
        // checks below see the outcome of the last news only.
        for (News n : c.news) out = trigger.apply(Change::of_news(1, n), desk);
        EXPECT_EQ(out.status.tap, c.tap);
        EXPECT_EQ(out.status.active, c.active);
        EXPECT_EQ(out.status.permission, c.permission);
    }
}

TEST(DictateTrigger, a_failed_start_is_dead_until_a_refresh_finds_listening_allowed) {
    DictateTrigger trigger;
    RecordingRegistrar desk;
    desk.taps_start = false;
    Outcome out = trigger.apply(Change::of_settings(Setting::of_key(SingleKey::Fn), false), desk);
    EXPECT_EQ(out.status.tap, "dead");
    EXPECT_EQ(out.status.active, "fallback");
    EXPECT_EQ(trigger.registered(), "Alt+Shift+Space");
    desk.taps_start = true;
    desk.calls.clear();
    out = trigger.apply(Change::of_refresh(false), desk);
    EXPECT_EQ(out.status.tap, "proving");
    // The failed start used up generation 1, so the retry is 2. The fallback stayed registered
    // through the failure and is not registered again.
    EXPECT_EQ(desk.calls, (Calls{"start fn 2"}));
}

TEST(DictateTrigger, a_refused_combination_is_in_force_nowhere_and_logged_once) {
    const std::size_t before = log_count("shortcut_not_registered");
    struct Case {
        std::string combo;
        std::string reason;
    };
    const Case cases[] = {{"Control+Shift+D", "taken"}, {"", "invalid"}};
    for (const Case& c : cases) {
        DictateTrigger trigger;
        RecordingRegistrar desk;
        // The refusal is looked up by the combination's text, so the empty combination can be
        // refused too.
        desk.refusals[c.combo] = c.reason;
        Outcome out = trigger.apply(Change::of_settings(Setting::of_combo(c.combo), false), desk);
        EXPECT_EQ(out.status.active, "none");
        EXPECT_EQ(out.status.refused, c.reason);
        EXPECT_EQ(out.status.single_key, std::nullopt);
        // Every reconcile tries again, without writing the refusal again.
        desk.calls.clear();
        trigger.apply(Change::of_refresh(false), desk);
        trigger.apply(Change::of_refresh(false), desk);
        EXPECT_EQ(desk.calls, (Calls{"register " + c.combo, "register " + c.combo}));
    }
    // Each trigger tries three times, once for the settings and twice for the refreshes. Six
    // refused attempts over the two cases therefore add two log lines, one for each trigger.
    EXPECT_EQ(log_count("shortcut_not_registered"), before + 2);
}

TEST(DictateTrigger, a_held_combination_is_left_alone_and_new_settings_forget_it) {
    DictateTrigger trigger;
    RecordingRegistrar desk;
    trigger.apply(Change::of_settings(Setting::of_combo("Control+D"), false), desk);
    // Equality compares all the fields, so the key must be given its default, Fn, though a
    // combination does not use it.
    EXPECT_EQ(trigger.active(), (Active{Active::Kind::Combo, SingleKey::Fn, "Control+D"}));
    // A refresh with the same combination registered changes nothing.
    desk.calls.clear();
    Outcome out = trigger.apply(Change::of_refresh(false), desk);
    EXPECT_TRUE(desk.calls.empty());
    EXPECT_FALSE(out.status_changed);
    // Settings forget the registration (all shortcuts were given back), so
    // the new one is registered without unregistering the old.
    out = trigger.apply(Change::of_settings(Setting::none(), false), desk);
    // With nothing chosen there is nothing to register either, so the empty call list proves that
    // Control+D was not unregistered.
    EXPECT_EQ(out.status.active, "none");
    EXPECT_EQ(desk.calls, (Calls{}));
}

}  // namespace
}  // namespace quorvane::dictation::trigger
