// Keeps the computer from idle sleep while a long sync operation the person
// started runs (an account move, a merge back): the guard asks the
// platform's session services for a sleep hold and lets it go when dropped.
// A system that will not hold off sleep is one warning; the work goes on.
//
//   auto awake = KeepAwake::begin(platform.session_services(), kClickedSyncCall);
#pragma once

#include <memory>
#include <string>

#include "shell/session_services.hpp"

namespace quorvane::sync_client {

inline constexpr const char* kClickedSyncCall = "A sync call the person clicked";
inline constexpr const char* kAwakeFor = "Quorvane";

class KeepAwake {
public:
    static KeepAwake begin(shell::SessionServices& services, const std::string& reason);

    // Whether the system holds off sleep for it.
    bool held() const noexcept { return hold_ != nullptr; }

private:
    explicit KeepAwake(std::unique_ptr<shell::SleepHold> hold) : hold_(std::move(hold)) {}
    std::unique_ptr<shell::SleepHold> hold_;
};

}  // namespace quorvane::sync_client
