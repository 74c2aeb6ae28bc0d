// The desktop backend's notification service: the session bus's
// notification server, its clicks heard on the GTK loop.
#pragma once

#include <functional>
#include <memory>

#include "shell/notifications.hpp"

namespace quorvane::shell::gtk {

std::unique_ptr<Notifications> make_notifications(
    std::function<void(std::function<void()>)> post_to_loop);

}  // namespace quorvane::shell::gtk
