#include "dictation/trigger/pill.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "shell/windows/dictation_pill.hpp"
#include "shell/headless/headless_platform.hpp"
#include "shell/windows/labels.hpp"

namespace quorvane::dictation::trigger {
namespace {

TEST(Pill, the_height_is_kept_between_56_and_140) {
    struct Case {
        double asked;
        double height;
    };
    const Case cases[] = {{10, 56}, {300, 140}, {std::nan(""), 56}, {90, 90}, {56, 56}, {140, 140}};
    for (const Case& c : cases) {
        shell::headless::HeadlessPlatform platform;
        ASSERT_TRUE(shell::create_dictation_pill(platform));
        ASSERT_TRUE(show_pill(platform, c.asked));
        const auto pill = platform.window(shell::kDictation);
        ASSERT_TRUE(pill);
        EXPECT_TRUE(pill->visible);
        EXPECT_EQ(pill->size, (shell::Size{360, c.height})) << c.asked;
        EXPECT_FALSE(pill->focused) << "the pill never takes the keyboard";
        ASSERT_TRUE(hide_pill(platform));
        EXPECT_FALSE(platform.window(shell::kDictation)->visible);
    }
}

TEST(Pill, without_the_window_showing_and_hiding_succeed_and_do_nothing) {
    shell::headless::HeadlessPlatform platform;
    EXPECT_TRUE(show_pill(platform, 80));
    EXPECT_TRUE(hide_pill(platform));
    EXPECT_TRUE(platform.window_labels().empty());
}

}  // namespace
}  // namespace quorvane::dictation::trigger
