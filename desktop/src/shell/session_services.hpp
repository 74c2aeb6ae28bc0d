// The session's services that are neither windows nor input: the check
// that the device's owner is present, and holding off idle sleep while long
// work runs. One door per platform, living as long as it; its calls block
// the caller (never the loop thread).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "quorvane_support/result.hpp"

namespace quorvane::shell {

// What the owner check answered. Unavailable: the system has no check to
// offer here (no authority, our action not installed, no agent to ask).
enum class OwnerAnswer : std::uint8_t { Confirmed, Failed, Cancelled, Unavailable };

// Idle sleep stays held off for as long as this lives.
class SleepHold {
public:
    virtual ~SleepHold() = default;
};

class SessionServices {
public:
    virtual ~SessionServices() = default;
    // Asks the system to confirm that the owner is present, showing
    // `reason`. Ends as soon as `cancel` is raised (Cancelled), and never
    // leaves the system's prompt showing when it returns.
    virtual OwnerAnswer confirm_owner(const std::string& reason, const std::atomic<bool>& cancel) = 0;
    // Holds off idle sleep for `who`, telling the system `why`, until the
    // answer is dropped; the failure's text when the system would not. The
    // desktop's: logind's Inhibit on the system bus ("idle:sleep", mode
    // "block"), its call limited in time.
    virtual quorvane_support::Result<std::unique_ptr<SleepHold>, std::string> hold_off_sleep(const std::string& who,
                                                                                           const std::string& why);
};

}  // namespace quorvane::shell
