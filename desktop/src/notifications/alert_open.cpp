/*
 * Carries an entry id from a notification click or a launch argument to the page. Ids enter
 * through ClickRouter, which holds the latest one until attach installs the handler; clicked then
 * parks it in AlertOpens and signals the main window. Clicks::install belongs before the event
 * loop and attach in set-up.
 */
#include "notifications/alert_open.hpp"

#include <utility>

#include "notifications/alert_center/alert_center.hpp"
#include "quorvane_storage/domain.hpp"
#include "shell/windows/labels.hpp"
#include "shell/windows/main_window.hpp"

namespace quorvane::notifications {

void AlertOpens::park(std::string id) {
    std::lock_guard lock(mutex_);
    pending_ = std::move(id);
}

std::optional<std::string> AlertOpens::take() {
    std::lock_guard lock(mutex_);
    auto id = std::move(pending_);
    // A moved-from optional still holds a value, so without the reset the next take would return a
    // leftover string.
    pending_.reset();
    return id;
}

std::optional<std::string> open_request(std::span<const std::string> args) {
    for (const auto& arg : args) {
        if (!std::string_view(arg).starts_with(kOpenPrefix)) continue;
        std::string_view rest = std::string_view(arg).substr(kOpenPrefix.size());
        while (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
        // An argument with the prefix but no valid id does not end the search; the next ones are
        // still tried.
        if (quorvane_storage::domain::Uuid::parse(rest)) return std::string(rest);
    }
    return std::nullopt;
}

void clicked(shell::AppHandle& app, std::string id) {
    auto opens = app.states().get<AlertOpens>();
    shell::show_main(app.platform());
    if (!opens) return;  // the notebook did not open: the id is dropped
    // Parked before the event goes out, so a page that reacts at once finds the id.
    opens->park(std::move(id));
    (void)app.platform().emit("alert:open", shell::Target::window(shell::kMain), "null");
}

std::optional<std::string> entry_id_in_identifier(std::string_view identifier) {
    if (!identifier.starts_with(alert_center::kIdentifierPrefix)) return std::nullopt;
    const std::string_view rest = identifier.substr(alert_center::kIdentifierPrefix.size());
    // Splits at the last dot, which sets the time apart from everything before it.
    const auto dot = rest.rfind('.');
    if (dot == std::string_view::npos) return std::nullopt;
    const std::string_view id = rest.substr(0, dot);
    if (!quorvane_storage::domain::Uuid::parse(id)) return std::nullopt;
    return std::string(id);
}

void ClickRouter::route(std::string entry_id) {
    std::lock_guard lock(mutex_);
    // The handler runs with the mutex held, so it must not call route or install on the same
    // router: std::mutex is not recursive and the call would deadlock.
    if (handler_)
        handler_(std::move(entry_id));
    else
        pending_ = std::move(entry_id);
}

void ClickRouter::install(Handler handler) {
    std::lock_guard lock(mutex_);
    // The exchange empties the slot, so the pending id is handed over once. This comes before the
    // move below, which leaves handler unusable.
    if (auto pending = std::exchange(pending_, std::nullopt)) handler(std::move(*pending));
    handler_ = std::move(handler);
}

ClickRouter& clicks() {
    static ClickRouter* router = new ClickRouter();  // reached until the process ends
    return *router;
}

void Clicks::install(shell::AppHandle& app) {
    auto center = app.states().get<alert_center::AlertCenter>();
    if (!center) return;
    center->install_click_handling([](std::string entry_id) { clicks().route(std::move(entry_id)); });
}

void attach(shell::AppHandle& app, ClickRouter& router) {
    // Has to precede install: with no handler yet, the id lands in the pending slot and replaces
    // an earlier click there.
    if (auto id = open_request(app.args())) router.route(std::move(*id));
    // Keeps a reference to app, which must therefore outlive the router's use of this handler.
    router.install([&app](std::string entry_id) { clicked(app, std::move(entry_id)); });
}

void attach(shell::AppHandle& app) { attach(app, clicks()); }

}  // namespace quorvane::notifications
