/*
 * Builds the session bus notification service around the given loop-posting function and passes
 * its ownership to the caller.
 */
#include "shell/gtk/gtk_notifications.hpp"

#include "shell/services/desktop_notifications.hpp"

namespace quorvane::shell::gtk {

std::unique_ptr<Notifications> make_notifications(
    std::function<void(std::function<void()>)> post_to_loop) {
    return std::make_unique<DesktopNotifications>(std::move(post_to_loop));
}

}  // namespace quorvane::shell::gtk
