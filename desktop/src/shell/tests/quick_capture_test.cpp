/*
 * Checks the quick-capture window against the headless platform, which records the calls made on
 * it instead of opening real windows. The fixture builds the window and moves it to a known
 * corner, and the tests then present, fit and hide it and compare its size, its corner or the
 * recorded calls. Whether the window became a panel is kept outside the platform object, so the
 * fixture resets that flag before it creates the window. The plain tests make their own platform,
 * because they need it to refuse something or to start empty.
 */
#include <gtest/gtest.h>

#include "shell/headless/headless_platform.hpp"
#include "shell/windows/labels.hpp"
#include "shell/windows/quick_capture.hpp"

namespace quorvane::shell {
namespace {

class QuickCapture : public ::testing::Test {
protected:
    void SetUp() override {
        reset_panel_flag_for_tests();
        ASSERT_TRUE(create_quick_capture_window(platform));
        ASSERT_TRUE(platform.set_position(kQuickCapture, {300, 200}));
    }
    // Both helpers dereference the window, so they may be used just while it exists.
    Size size() { return platform.window(kQuickCapture)->size; }
    Position corner() { return platform.window(kQuickCapture)->position; }

    headless::HeadlessPlatform platform;
};

TEST_F(QuickCapture, is_built_hidden_once_and_becomes_a_floating_panel) {
    auto w = platform.window(kQuickCapture);
    ASSERT_TRUE(w);
    EXPECT_FALSE(w->visible);
    EXPECT_TRUE(w->panel);
    EXPECT_FALSE(w->spec.decorations);
    EXPECT_TRUE(w->spec.always_on_top);
    EXPECT_EQ(w->spec.title, "Quick Capture");
    EXPECT_EQ(w->size, (Size{600, 420}));
    EXPECT_TRUE(is_panel());
    // Asking again succeeds, and the label count of 1 shows that no second window was made.
    EXPECT_TRUE(create_quick_capture_window(platform));  // a second call changes nothing
    EXPECT_EQ(platform.window_labels().size(), 1u);
}

TEST_F(QuickCapture, fit_clamps_the_height_and_keeps_the_top_left_corner) {
    // A fit acts on a visible window, so the panel is shown first.
    ASSERT_TRUE(present(platform, false));
    struct Case {
        double asked;
        double height;
    };
    // Heights are held between 120 and 420: 80 becomes 120, 900 becomes 420, 300 passes through,
    // and both limits are accepted as they are. The width stays 600.
    for (const Case c : {Case{80, 120}, Case{900, 420}, Case{300, 300}, Case{120, 120}, Case{420, 420}}) {
        ASSERT_TRUE(quick_capture_fit(platform, c.asked));
        EXPECT_EQ(size(), (Size{600, c.height})) << c.asked;
        EXPECT_EQ(corner(), (Position{300, 200})) << c.asked;
    }
}

TEST_F(QuickCapture, fit_while_hidden_changes_nothing) {
    platform.clear_calls();
    // On a visible panel 80 would give a height of 120; here the call still succeeds but leaves
    // 420 and reaches the platform with no call.
    ASSERT_TRUE(quick_capture_fit(platform, 80));
    EXPECT_EQ(size(), (Size{600, 420}));
    EXPECT_TRUE(platform.calls().empty());
}

TEST_F(QuickCapture, hide_after_a_fit_puts_the_full_size_back_at_the_same_corner) {
    ASSERT_TRUE(present(platform, false));
    ASSERT_TRUE(quick_capture_fit(platform, 300));
    hide_qc(platform);
    EXPECT_FALSE(qc_visible(platform));
    ASSERT_TRUE(present(platform, true));
    EXPECT_EQ(size(), (Size{600, 420}));
    EXPECT_EQ(corner(), (Position{300, 200}));
}

TEST_F(QuickCapture, present_tells_the_page_how_it_was_summoned_and_brings_the_panel_forward) {
    platform.clear_calls();
    ASSERT_TRUE(present(platform, true));
    ASSERT_TRUE(present(platform, false));
    // The page is told last, after the window is shown and forward. True asks for "recording" and
    // false for "compose", and presenting an already visible panel repeats all three calls.
    const std::vector<std::string> expected = {
        "show quickcapture", "forward quickcapture", R"(emit quickcapture:summon * {"mode":"recording"})",
        "show quickcapture", "forward quickcapture", R"(emit quickcapture:summon * {"mode":"compose"})",
    };
    EXPECT_EQ(platform.calls(), expected);
    EXPECT_TRUE(platform.window(kQuickCapture)->focused);
}

TEST(QuickCapturePlain, a_refused_panel_leaves_a_plain_window_that_takes_focus) {
    reset_panel_flag_for_tests();
    headless::HeadlessPlatform platform;
    // The refusal must be in place before the window is created, as that is when it is turned into
    // a panel.
    platform.refuse_panels(true);
    ASSERT_TRUE(create_quick_capture_window(platform));
    EXPECT_FALSE(is_panel());
    platform.clear_calls();
    ASSERT_TRUE(present(platform, false));
    // The second call is a plain focus here, where a panel would get "forward".
    EXPECT_EQ(platform.calls().at(1), "focus quickcapture");
}

TEST(QuickCapturePlain, building_failures_and_a_missing_window_are_reported) {
    headless::HeadlessPlatform platform;
    auto missing = present(platform, false);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "the quick-capture window is missing");
    platform.refuse_windows({kQuickCapture});
    EXPECT_FALSE(create_quick_capture_window(platform));
}

}  // namespace
}  // namespace quorvane::shell
