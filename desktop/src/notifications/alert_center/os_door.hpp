// The door of the running application: alerts to the desktop's
// notification service, the fallback when the full path is unusable.
#pragma once

#include <memory>

#include "notifications/alert_center/alert_center.hpp"
#include "notifications/alert_door.hpp"
#include "shell/windows/app.hpp"

namespace quorvane::notifications {

// The title of an alert by entry kind (1 a reminder, 2 a to-do).
std::string alert_title(std::uint8_t kind);

class OsDoor final : public AlertDoor {
public:
    OsDoor(shell::AppHandle& app, std::shared_ptr<alert_center::AlertCenter> center)
        : app_(app), center_(std::move(center)) {}

    AlertPermission permission() override { return center_->permission(); }
    // Nothing on this desktop asks the user: the answer is already there, so
    // the front end is told and the scheduler woken at once.
    void request_permission() override;
    // True when delivered by either route.
    bool post(const Planned& alert) override;

private:
    shell::AppHandle& app_;
    std::shared_ptr<alert_center::AlertCenter> center_;
};

}  // namespace quorvane::notifications
