#include "dictation/trigger/escape.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>

namespace quorvane::dictation::trigger {
namespace {

using namespace std::chrono_literals;
using Keys = std::vector<std::string>;

// The desktop's hot keys as the escape thread sees them.
struct RecordingKeys : EscKeys {
    std::mutex mutex;
    std::set<std::string> held_now;
    std::set<std::string> held_elsewhere;
    std::set<std::string> refused;
    Keys released;

    quorvane_support::Result<void, std::string> grab(const std::string& key) override {
        std::lock_guard lock(mutex);
        // A refused key is not added to the held ones, so a test can tell a refusal from a grab.
        if (refused.count(key)) return quorvane_support::fail(std::string("taken"));
        held_now.insert(key);
        return {};
    }
    void release(const std::string& key) override {
        std::lock_guard lock(mutex);
        held_now.erase(key);
        released.push_back(key);
    }
    bool held(const std::string& key) override {
        std::lock_guard lock(mutex);
        // Keys held elsewhere answer as held without entering held_now, which shows whether the
        // hold grabbed them a second time.
        return held_now.count(key) || held_elsewhere.count(key);
    }
};

// Polls for about two seconds, 200 rounds of 10ms, and looks once more at the end. The order of
// the keys counts as well.
bool settles(const EscapeHold& hold, const Keys& keys) {
    for (int i = 0; i < 200; ++i) {
        if (hold.grabbed() == keys) return true;
        std::this_thread::sleep_for(10ms);
    }
    return hold.grabbed() == keys;
}

TEST(EscapeSet, the_escape_combinations_follow_what_is_in_force) {
    struct Case {
        Active active;
        Keys keys;
    };
    // The trigger's modifiers are joined to Escape: "Control+D" gives "Control+Escape", and the
    // right Option key counts as Alt. "F5" and Fn bring no modifier, so plain Escape stands alone
    // rather than being listed twice.
    const Case cases[] = {
        {{Active::Kind::SingleKey, SingleKey::RightOption, {}}, {"Escape", "Alt+Escape"}},
        {{Active::Kind::SingleKey, SingleKey::Fn, {}}, {"Escape"}},
        {{Active::Kind::Fallback, SingleKey::Fn, "Alt+Shift+Space"},
         {"Escape", "Alt+Shift+Escape"}},
        {{Active::Kind::Combo, SingleKey::Fn, "Control+D"}, {"Escape", "Control+Escape"}},
        {{Active::Kind::Combo, SingleKey::Fn, "F5"}, {"Escape"}},
        {{}, {"Escape"}},
    };
    for (const Case& c : cases) EXPECT_EQ(escape_set(c.active), c.keys) << c.active.combo;
}

TEST(EscapeHold, a_live_take_holds_escape_until_its_next_state) {
    RecordingKeys keys;
    Active active{Active::Kind::SingleKey, SingleKey::RightOption, {}};
    std::mutex active_mutex;
    EscapeHold hold(
        keys,
        [&] {
            std::lock_guard lock(active_mutex);
            return active;
        },
        [] { return true; });
    hold.observe(1, TakeNews::Opening);
    EXPECT_TRUE(settles(hold, {"Escape", "Alt+Escape"}));
    {  // the trigger changes during the take
        std::lock_guard lock(active_mutex);
        active = {Active::Kind::Fallback, SingleKey::Fn, "Alt+Shift+Space"};
    }
    // Changing the trigger sends the hold no news of a take; the poke makes it ask for the active
    // trigger again and swap the second key.
    hold.poke();
    EXPECT_TRUE(settles(hold, {"Escape", "Alt+Shift+Escape"}));
    hold.observe(1, TakeNews::Ended);
    EXPECT_TRUE(settles(hold, {}));
    std::lock_guard lock(keys.mutex);
    EXPECT_TRUE(keys.held_now.empty());
}

TEST(EscapeHold, late_news_of_an_ended_take_grabs_nothing) {
    RecordingKeys keys;
    EscapeHold hold(
        keys, [] { return Active{}; }, [] { return true; });
    // Take 3 ends before any other news of it. After that, news of take 2, which is older, and of
    // take 3 itself must both be ignored, while take 4 is new and grabs the key.
    hold.observe(3, TakeNews::Ended);
    hold.observe(2, TakeNews::Listening);
    hold.observe(3, TakeNews::Listening);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(hold.live_take(), std::nullopt);
    EXPECT_TRUE(hold.grabbed().empty());
    hold.observe(4, TakeNews::Listening);
    EXPECT_TRUE(settles(hold, {"Escape"}));
}

TEST(EscapeHold, keys_held_elsewhere_count_as_held_and_refusals_are_left_out) {
    RecordingKeys keys;
    keys.held_elsewhere = {"Escape"};
    keys.refused = {"Alt+Escape"};
    EscapeHold hold(
        keys,
        [] {
            return Active{Active::Kind::SingleKey, SingleKey::RightOption, {}};
        },
        [] { return true; });
    hold.observe(1, TakeNews::Listening);
    EXPECT_TRUE(settles(hold, {"Escape"}));
    std::lock_guard lock(keys.mutex);
    EXPECT_TRUE(keys.held_now.empty());  // nothing grabbed twice
}

TEST(EscapeHold, a_stuck_take_lets_go_once_no_capture_runs) {
    RecordingKeys keys;
    std::atomic<bool> capturing{true};
    EscapeHold hold(
        keys, [] { return Active{}; }, [&] { return capturing.load(); }, 20ms);
    hold.observe(7, TakeNews::Listening);
    EXPECT_TRUE(settles(hold, {"Escape"}));
    // Three times the 20ms given to the hold, so one that let go on time alone, without asking
    // about the capture, would be caught here.
    std::this_thread::sleep_for(60ms);
    EXPECT_EQ(hold.grabbed(), Keys{"Escape"});  // the capture still runs
    capturing = false;
    EXPECT_TRUE(settles(hold, {}));
    EXPECT_EQ(hold.live_take(), std::nullopt);
    // Letting go counts as the end of take 7, so its late news is treated like that of any ended
    // take.
    hold.observe(7, TakeNews::Listening);  // the stuck take does not come back
    std::this_thread::sleep_for(30ms);
    EXPECT_TRUE(hold.grabbed().empty());
}

TEST(EscapeHold, nothing_stays_held_at_exit) {
    RecordingKeys keys;
    {
        // The inner scope destroys the hold before the checks. They do not poll, so the destructor
        // itself must have released the keys by the time it returns.
        EscapeHold hold(
            keys, [] { return Active{}; }, [] { return true; });
        hold.observe(1, TakeNews::Opening);
        ASSERT_TRUE(settles(hold, {"Escape"}));
    }
    std::lock_guard lock(keys.mutex);
    EXPECT_TRUE(keys.held_now.empty());
    // The exact list also shows that the key was released once, not twice.
    EXPECT_EQ(keys.released, Keys{"Escape"});
}

}  // namespace
}  // namespace quorvane::dictation::trigger
