// The freedesktop notification service over GDBus. Every call waits at
// most two seconds. Signals are read by a connection filter on GDBus's own
// thread; actions are handed to `post` (the shell's event loop), owner
// changes are handled where they are seen.
#pragma once

#include <functional>
#include <memory>

#include "shell/notifications.hpp"

namespace quorvane::shell {

inline constexpr int kNoticeCallLimitMs = 2000;

class DesktopNotifications final : public Notifications {
public:
    using Post = std::function<void(std::function<void()>)>;
    // Connects to the session bus on first use (and again after the bus
    // connection was lost).
    explicit DesktopNotifications(Post post);
    ~DesktopNotifications() override;

    NoticeAnswer notify(const Notice& notice) override;
    void close(std::span<const std::uint32_t> ids) override;
    std::optional<std::vector<std::string>> capabilities() override;
    bool server_answers() override;
    void on_action(NoticeActionHandler handler) override;
    void on_owner_change(std::function<void()> handler) override;

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace quorvane::shell
