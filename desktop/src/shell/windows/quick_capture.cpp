#include "shell/windows/quick_capture.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "shell/windows/floating_card.hpp"
#include "shell/windows/labels.hpp"

namespace quorvane::shell {

using quorvane_support::fail;

namespace {
// Set at most once, when the window became a panel; later presents bring the
// panel forward instead of asking for focus.
std::atomic<bool> g_is_panel{false};
}  // namespace

WindowSpec quick_capture_spec() {
    WindowSpec spec = floating_card_spec(kQuickCapture, "Quick Capture", {kQuickCaptureWidth, kQuickCaptureHeight});
    spec.page = "index.html";
    spec.centered = true;
    return spec;
}

ShellResult create_quick_capture_window(Platform& platform) {
    auto made = create_floating_card(platform, quick_capture_spec(), "shell", "quick_capture_stays_plain_window");
    if (!made) return fail(std::move(made).error());
    if (*made) g_is_panel.store(true);
    return {};
}

bool is_panel() { return g_is_panel.load(); }

void reset_panel_flag_for_tests() { g_is_panel.store(false); }

ShellResult present(Platform& platform, bool recording) {
    if (!platform.has_window(kQuickCapture)) return fail(std::string("the quick-capture window is missing"));
    if (auto shown = platform.show(kQuickCapture); !shown) return fail(std::move(shown).error());
    if (g_is_panel.load()) {
        // Its failures are the desktop's to keep: the window is shown anyway.
        platform.post([&platform] { (void)platform.bring_forward(kQuickCapture); });
    } else if (auto focused = platform.focus(kQuickCapture); !focused) {
        return fail(std::move(focused).error());
    }
    const char* payload = recording ? R"({"mode":"recording"})" : R"({"mode":"compose"})";
    if (auto sent = platform.emit("quickcapture:summon", Target::all(), payload); !sent)
        return fail(std::move(sent).error());
    return {};
}

void hide_qc(Platform& platform) {
    if (!platform.has_window(kQuickCapture)) return;
    (void)platform.hide(kQuickCapture);
    auto corner = platform.outer_position(kQuickCapture);
    if (!corner) return;
    // Resizing alone moves the window on some desktops; put the corner back.
    (void)platform.set_size(kQuickCapture, {kQuickCaptureWidth, kQuickCaptureHeight});
    (void)platform.set_position(kQuickCapture, *corner);
}

bool qc_visible(Platform& platform) {
    if (!platform.has_window(kQuickCapture)) return false;
    auto visible = platform.is_visible(kQuickCapture);
    return visible && *visible;
}

ShellResult quick_capture_fit(Platform& platform, double height) {
    if (!qc_visible(platform)) return {};
    auto corner = platform.outer_position(kQuickCapture);
    if (!corner) return fail(std::move(corner).error());
    // A height that is not a number asks for the smallest card.
    const double wanted = std::isnan(height) ? kQuickCaptureMinHeight : height;
    const double clamped = std::clamp(wanted, kQuickCaptureMinHeight, kQuickCaptureHeight);
    if (auto sized = platform.set_size(kQuickCapture, {kQuickCaptureWidth, clamped}); !sized)
        return fail(std::move(sized).error());
    if (auto moved = platform.set_position(kQuickCapture, *corner); !moved) return fail(std::move(moved).error());
    return {};
}

}  // namespace quorvane::shell
