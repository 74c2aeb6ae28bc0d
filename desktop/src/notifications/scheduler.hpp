// The reminder scheduler's shared state. Until reminders are built it only
// knows its folder and starts no thread.
#pragma once

#include <filesystem>

namespace quorvane::notifications {

class NotificationScheduler {
public:
    static NotificationScheduler beside(std::filesystem::path data) { return NotificationScheduler(std::move(data)); }
    const std::filesystem::path& folder() const noexcept { return folder_; }
    // Would start "quorvane-reminders"; nothing rings in this build.
    void spawn() {}

private:
    explicit NotificationScheduler(std::filesystem::path data) : folder_(std::move(data)) {}
    std::filesystem::path folder_;
};

}  // namespace quorvane::notifications
