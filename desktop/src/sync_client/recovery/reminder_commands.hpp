// The person's two answers to the recovery-code reminder: "not now" puts
// it off for 30 days, "off" turns it off or on again. Both act on the
// account signed in when the page read its session epoch, and on nothing
// once that epoch has moved.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "dispatch/dispatcher.hpp"
#include "quorvane_support/result.hpp"

namespace quorvane::auth {
class AuthState;
}

namespace quorvane::sync_client::reminders {

// The signed-in account's digest while the session epoch is still `epoch`.
std::optional<std::string> current(auth::AuthState& account, std::uint64_t epoch);

quorvane_support::Result<void, std::string> register_commands(dispatch::Dispatcher& dispatcher);

}  // namespace quorvane::sync_client::reminders
