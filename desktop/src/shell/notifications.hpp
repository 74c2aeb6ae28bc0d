// The desktop's notification service as the application sees it: post a
// notice, withdraw it, read what the server offers, hear its clicks. The real one speaks
// to org.freedesktop.Notifications on the session bus; the headless backend
// records the notices it is given.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quorvane::shell {

struct Notice {
    std::string summary;
    std::string body;          // sent as given: the caller escapes it for markup servers
    bool with_actions = true;  // the "default" action, so a click comes back
};

struct NoticeAnswer {
    enum class Kind { Posted, TimedOut, Failed };
    Kind kind = Kind::Failed;
    std::uint32_t id = 0;  // the server's id, for Posted
    std::string error;     // for Failed
};

// A click (or another action) on a notice the server shows, by its id.
using NoticeActionHandler = std::function<void(std::uint32_t id, const std::string& action)>;

class Notifications {
public:
    virtual ~Notifications() = default;
    // Blocks up to the call limit (two seconds) for the server's answer.
    virtual NoticeAnswer notify(const Notice& notice) = 0;
    // Withdraws notices the server shows, by the ids it gave them; an id it
    // no longer knows is passed over. Gives up at the first call the server
    // leaves unanswered, so a hung server costs one call limit, not one per id.
    virtual void close(std::span<const std::uint32_t> ids) = 0;
    // The server's capabilities, asked once per owner of the service; none
    // when no server answers.
    virtual std::optional<std::vector<std::string>> capabilities() = 0;
    // Whether a server answers its information call within the limit.
    virtual bool server_answers() = 0;
    // Hears actions of the current server only; one handler, replaced by a
    // later one. It runs on the shell's event loop.
    virtual void on_action(NoticeActionHandler handler) = 0;
    // Hears every change of the service's owner (a server leaving, a new one
    // starting), on whatever thread noticed it; it must not block.
    virtual void on_owner_change(std::function<void()> handler) = 0;
};

}  // namespace quorvane::shell
