// Opening an entry from outside: a notification click or a launch carrying
// "quorvane-alert://open/<entry id>". The id is parked in `AlertOpens` for
// the page to take, the main window is shown and told ("alert:open").
#pragma once

#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "shell/app.hpp"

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

// Routes clicks to `clicked` and opens an entry named by this launch's own
// arguments. (No notification centre is wired in this build, so only the
// launch's arguments reach it.)
void attach(shell::AppHandle& app);

}  // namespace quorvane::notifications
