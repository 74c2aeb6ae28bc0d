/*
 * Stands in for a notification server: notices and closes become recorded lines, and act plays the
 * user's click by calling the handler last set.
 */
#include "shell/headless/recorded_notifications.hpp"

namespace quorvane::shell::headless {

NoticeAnswer RecordedNotifications::notify(const Notice& notice) {
    std::uint32_t id = 0;
    {
        std::lock_guard lock(mutex_);
        id = next_id_++;
    }
    // Outside the lock, so the callback may use this object; with concurrent notices the lines may
    // come in another order than the ids.
    record_("notify " + notice.summary + " | " + notice.body +
            (notice.with_actions ? " | actions" : ""));
    return {NoticeAnswer::Kind::Posted, id, {}};
}

void RecordedNotifications::close(std::span<const std::uint32_t> ids) {
    std::string line = "close";
    for (const std::uint32_t id : ids) line += " " + std::to_string(id);
    record_(std::move(line));
}

std::optional<std::vector<std::string>> RecordedNotifications::capabilities() {
    return std::vector<std::string>{"actions", "body"};
}

void RecordedNotifications::on_action(NoticeActionHandler handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
}

bool RecordedNotifications::act(std::uint32_t id, const std::string& action) {
    NoticeActionHandler handler;
    {
        std::lock_guard lock(mutex_);
        // Copied so that it runs unlocked and may itself post, close or set another handler. The
        // id is passed on without checking that it was posted.
        handler = handler_;
    }
    if (!handler) return false;
    handler(id, action);
    return true;
}

}  // namespace quorvane::shell::headless
