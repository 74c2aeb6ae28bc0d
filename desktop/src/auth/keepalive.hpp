// The thread "quorvane-auth-keepalive": its first pass 60 s after it starts,
// then one every 3,600 s, for as long as the process lives. A pass writes a
// renewed record that could not be written before, and renews a session
// whose refresh token is a day old or more.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "auth/auth_state.hpp"

namespace quorvane::auth {

inline constexpr std::chrono::seconds kKeepaliveFirstWait{60};
inline constexpr std::chrono::seconds kKeepaliveInterval{3600};

// Starts the thread once per state; false when it was already started or
// could not be created (the program then runs without it).
bool spawn_keepalive(const std::shared_ptr<AuthState>& state,
                     std::function<void(std::chrono::seconds)> sleep = {});

}  // namespace quorvane::auth
