/*
 * Sets the window attributes the small cards share, and builds a card in two steps: create the
 * window, then turn it into a floating panel by its label, which needs the window to exist.
 */
#include "shell/windows/floating_card.hpp"

#include "diag/log.hpp"

namespace quorvane::shell {

WindowSpec floating_card_spec(std::string label, std::string title, Size inner) {
    WindowSpec spec;
    spec.label = std::move(label);
    spec.title = std::move(title);
    spec.inner = inner;
    spec.resizable = false;
    spec.visible = false;
    spec.transparent = true;
    spec.decorations = false;
    spec.always_on_top = true;
    spec.focused = false;
    spec.shadow = false;
    spec.skip_taskbar = true;
    return spec;
}

PlatformValue<bool> create_floating_card(Platform& platform, const WindowSpec& spec, diag::Word area,
                                         diag::Word name) {
    if (platform.has_window(spec.label)) return false;
    if (auto built = platform.create_window(spec); !built) return quorvane_support::fail(std::move(built).error());
    if (auto panel = platform.make_floating_panel(spec.label); !panel) {
        diag::warn(area, name, {{"error", diag::Value::error(panel.error())}});
        // The plain window stays, so a later call stops at has_window and does not try the
        // conversion again.
        return false;
    }
    return true;
}

}  // namespace quorvane::shell
