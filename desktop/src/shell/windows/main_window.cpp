#include "shell/windows/main_window.hpp"

#include <nlohmann/json.hpp>

#include "shell/windows/labels.hpp"
#include "shell/windows/notebook_presence.hpp"

namespace quorvane::shell {

void show_main(Platform& platform) {
    if (!platform.has_window(kMain)) return;
    (void)platform.show(kMain);
    (void)platform.unminimize(kMain);
    (void)platform.focus(kMain);
}

void on_window_event(AppHandle& app, std::string_view label, WindowEvent& event) {
    if (label != kMain || event.kind != WindowEvent::Kind::CloseRequested) return;
    // With the notebook closed there is nothing to save: the window closes.
    if (notebook_closed(app.states())) return;
    event.prevent_close = true;
    (void)app.platform().emit("app:flush", Target::all(), "null");
    (void)app.platform().hide(kMain);
}

void show_main_settings(Platform& platform, std::string_view page) {
    show_main(platform);
    const std::string payload = nlohmann::json(std::string(page)).dump(-1, ' ', false,
                                                                      nlohmann::json::error_handler_t::replace);
    (void)platform.emit("voice:open-settings", Target::window(kMain), payload);
}

}  // namespace quorvane::shell
