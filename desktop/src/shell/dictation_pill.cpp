#include "shell/dictation_pill.hpp"

#include "diag/log.hpp"
#include "shell/labels.hpp"

namespace quorvane::shell {

WindowSpec dictation_pill_spec() {
    WindowSpec spec;
    spec.label = kDictation;
    spec.title = "Dictation";
    spec.inner = {360, 56};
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

ShellResult create_dictation_pill(Platform& platform) {
    if (platform.has_window(kDictation)) return {};
    if (auto built = platform.create_window(dictation_pill_spec()); !built)
        return quorvane_support::fail(std::move(built).error());
    if (auto panel = platform.make_floating_panel(kDictation); !panel)
        diag::warn("dictation", "pill_stays_plain_window", {{"error", diag::Value::error(panel.error())}});
    return {};
}

}  // namespace quorvane::shell
