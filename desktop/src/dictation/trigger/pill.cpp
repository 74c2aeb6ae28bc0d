/*
 * Keeps the pill's height in range and shows or hides its window, showing through a job on the
 * platform's loop and hiding at once.
 */
#include "dictation/trigger/pill.hpp"

#include <algorithm>
#include <cmath>

#include "shell/windows/dictation_pill.hpp"
#include "shell/windows/labels.hpp"

namespace quorvane::dictation::trigger {

double pill_height(double asked) {
    // NaN compares false with both bounds, so the clamp below could hand it on.
    if (std::isnan(asked)) return kPillMinHeight;
    return std::clamp(asked, kPillMinHeight, kPillMaxHeight);
}

shell::PlatformResult show_pill(shell::Platform& platform, double asked_height) {
    if (!platform.has_window(shell::kDictation)) return {};
    const double height = pill_height(asked_height);
    // The height is copied because the job may outlive this call; the platform is not, so it must
    // outlast the job.
    platform.post([&platform, height] {
        // Failures inside the job are the desktop's to ignore.
        (void)platform.show_notice(shell::kDictation, {kPillWidth, height},
                                   shell::kPillBottomMargin);
    });
    return {};
}

shell::PlatformResult hide_pill(shell::Platform& platform) {
    if (!platform.has_window(shell::kDictation)) return {};
    return platform.hide(shell::kDictation);
}

}  // namespace quorvane::dictation::trigger
