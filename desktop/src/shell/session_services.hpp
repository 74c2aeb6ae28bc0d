// The session's services that are neither windows nor input: for now the
// check that the device's owner is present. One door per platform, living as
// long as it; its calls block the caller (never the loop thread).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace quorvane::shell {

// What the owner check answered. Unavailable: the system has no check to
// offer here (no authority, our action not installed, no agent to ask).
enum class OwnerAnswer : std::uint8_t { Confirmed, Failed, Cancelled, Unavailable };

class SessionServices {
public:
    virtual ~SessionServices() = default;
    // Asks the system to confirm that the owner is present, showing
    // `reason`. Ends as soon as `cancel` is raised (Cancelled), and never
    // leaves the system's prompt showing when it returns.
    virtual OwnerAnswer confirm_owner(const std::string& reason, const std::atomic<bool>& cancel) = 0;
};

}  // namespace quorvane::shell
