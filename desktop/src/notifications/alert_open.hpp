// Opening an entry from outside: a notification click or a launch carrying
// "quorvane-alert://open/<entry id>". The id is parked in `AlertOpens` for
// the page to take, the main window is shown and told ("alert:open").
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "shell/windows/app.hpp"

namespace quorvane::notifications {

inline constexpr std::string_view kOpenPrefix = "quorvane-alert://open/";

// At most one pending entry id, behind a lock.
class AlertOpens {
public:
    void park(std::string id);
    std::optional<std::string> take();

private:
    std::mutex mutex_;
    std::optional<std::string> pending_;
};

// The first argument that begins with the open prefix and whose rest, with
// every trailing "/" dropped, is an entry id; the id as written.
std::optional<std::string> open_request(std::span<const std::string> args);

// Parks the id, shows main and emits "alert:open" to "main". Does nothing
// but show main when `AlertOpens` is not registered.
void clicked(shell::AppHandle& app, std::string id);

// The entry id of a notification identifier "quorvane.<entry id>.<ms>", as
// written; none for another prefix, no "." or a middle that is no entry id
// (the update notice's "update").
std::optional<std::string> entry_id_in_identifier(std::string_view identifier);

// Where clicks go: to the handler once set-up installed it, until then into
// one pending slot (a later click replaces an earlier one). The lock orders
// a click against the installation, so none is lost; handlers run under it.
class ClickRouter {
public:
    using Handler = std::function<void(std::string entry_id)>;
    void route(std::string entry_id);
    // Hands a pending id to `handler` at once, then keeps it for later ones.
    void install(Handler handler);

private:
    std::mutex mutex_;
    std::optional<std::string> pending_;
    Handler handler_;
};

// The process's router.
ClickRouter& clicks();

// Puts click handling of the app's alert centre in place before the event
// loop, so a click that started the process waits in the router until
// set-up attaches.
struct Clicks {
    static void install(shell::AppHandle& app);
};

// The set-up step: an entry named by this launch's own arguments is routed
// (replacing a click that came earlier), then the pending id is opened and
// every later click goes to `clicked`.
void attach(shell::AppHandle& app, ClickRouter& router);
void attach(shell::AppHandle& app);

}  // namespace quorvane::notifications
