// The headless backend's notification service: a server that accepts every
// notice, numbers them from 1 and records them as call lines ("notify
// Reminder | Buy milk | actions"); a test clicks one with `act`.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "shell/notifications.hpp"

namespace quorvane::shell::headless {

class RecordedNotifications final : public Notifications {
public:
    using Record = std::function<void(std::string line)>;
    explicit RecordedNotifications(Record record) : record_(std::move(record)) {}

    NoticeAnswer notify(const Notice& notice) override;
    // Records "close 1 2".
    void close(std::span<const std::uint32_t> ids) override;
    std::optional<std::vector<std::string>> capabilities() override;
    bool server_answers() override { return true; }
    void on_action(NoticeActionHandler handler) override;
    void on_owner_change(std::function<void()>) override {}

    // The server reports an action on notice `id`; false when no handler.
    bool act(std::uint32_t id, const std::string& action);

private:
    Record record_;
    std::mutex mutex_;
    std::uint32_t next_id_ = 1;
    NoticeActionHandler handler_;
};

}  // namespace quorvane::shell::headless
