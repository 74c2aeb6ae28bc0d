// Alerts on the desktop's notification service. The service serves any
// process, so the one gate is whether the full path still works: a post the
// server rejects marks it unusable and sends this alert and later ones down
// the action-less fallback, until a new server takes the name (notification
// servers restart with the desktop session).
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "notifications/alert_door.hpp"
#include "shell/notifications.hpp"

namespace quorvane::notifications::alert_center {

enum class PostOutcome { Delivered, Refused, Unavailable };

inline constexpr std::string_view kIdentifierPrefix = "quorvane.";
inline constexpr std::size_t kRecentPosts = 256;

// "quorvane.<entry id>.<fire ms>": what a click reads the entry back from.
std::string identifier(std::string_view entry_id, std::int64_t fire_ms);

// The body as a markup-reading server shows it literally.
std::string escape_markup(std::string_view text);

// The word the front end receives for a permission.
std::string_view permission_word(AlertPermission permission);

// The server's ids of the latest posts with their identifiers (none for a
// fallback post, which no click can come back from); the oldest goes first
// once the bound is reached.
class RecentPosts {
public:
    void remember(std::uint32_t server_id, std::string identifier);
    std::optional<std::string> identifier_of(std::uint32_t server_id) const;
    // Every remembered id, oldest first; none is remembered afterwards.
    std::vector<std::uint32_t> take_all();

private:
    mutable std::mutex mutex_;
    std::deque<std::pair<std::uint32_t, std::string>> posts_;
};

class AlertCenter {
public:
    explicit AlertCenter(shell::Notifications& service);
    ~AlertCenter();
    AlertCenter(const AlertCenter&) = delete;
    AlertCenter& operator=(const AlertCenter&) = delete;

    // Blocks up to two seconds for the server (four when it refuses).
    PostOutcome post(std::string_view entry_id, std::int64_t fire_ms, const std::string& title,
                     std::string_view body);
    // The same notice without actions, remembered only to be withdrawn: a
    // click opens nothing. True when the server took it.
    bool post_fallback(const std::string& title, std::string_view body);
    // Granted when a server answers within two seconds, else Unknown.
    AlertPermission permission();
    bool unusable() const;
    // Withdraws every notice this process still remembers posting, while
    // the service is usable; clicks on them open nothing afterwards.
    void remove_delivered();

    // Hands the entry id of each click ("default" action) on a remembered
    // post to `route`; other actions and unknown ids open nothing.
    void install_click_handling(std::function<void(std::string entry_id)> route);

private:
    std::string body_for_server(std::string_view body);

    shell::Notifications& service_;
    std::shared_ptr<std::atomic<bool>> unusable_ = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<RecentPosts> recent_ = std::make_shared<RecentPosts>();
};

}  // namespace quorvane::notifications::alert_center
