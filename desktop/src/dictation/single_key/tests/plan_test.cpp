#include "dictation/single_key/plan.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "dictation/single_key/news.hpp"

namespace quorvane::dictation::single_key {
namespace {

TEST(SingleKeyPlan, the_fallback_stands_in_until_the_key_is_confirmed) {
    struct Case {
        Setting setting;
        bool permission_missing;
        TapState state;
        Plan plan;
    };
    const auto fn = Setting::of_key(SingleKey::Fn);
    const auto right = Setting::of_key(SingleKey::RightOption);
    const Case cases[] = {
        {Setting::none(), false, TapState::Ok, {}},
        {Setting::of_combo("Control+Shift+D"),
         true,
         TapState::Dead,
         {"Control+Shift+D", std::nullopt}},
        {Setting::of_combo(""), false, TapState::Off, {"", std::nullopt}},
        {fn, false, TapState::Off, {"Alt+Shift+Space", SingleKey::Fn}},
        {fn, false, TapState::Proving, {"Alt+Shift+Space", SingleKey::Fn}},
        {fn, false, TapState::Stalled, {"Alt+Shift+Space", SingleKey::Fn}},
        {fn, false, TapState::Ok, {std::nullopt, SingleKey::Fn}},
        {right, false, TapState::Ok, {std::nullopt, SingleKey::RightOption}},
        {fn, false, TapState::Dead, {"Alt+Shift+Space", std::nullopt}},
        {fn, true, TapState::Ok, {"Alt+Shift+Space", std::nullopt}},
        {right, true, TapState::Proving, {"Alt+Shift+Space", std::nullopt}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(plan(c.setting, c.permission_missing, c.state), c.plan)
            << static_cast<int>(c.setting.kind) << " " << c.permission_missing << " "
            << static_cast<int>(c.state);
}

TEST(SingleKeyPlan, retries_wait_longer_each_time_up_to_a_minute) {
    std::vector<long> waits;
    auto delay = first_retry_delay();
    for (int i = 0; i < 9; ++i) {
        waits.push_back(static_cast<long>(delay.count()));
        delay = next_retry_delay(delay);
    }
    EXPECT_EQ(waits, (std::vector<long>{1, 2, 4, 8, 16, 32, 60, 60, 60}));
}

}  // namespace
}  // namespace quorvane::dictation::single_key
