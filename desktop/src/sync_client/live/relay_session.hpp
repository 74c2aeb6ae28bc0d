// The live stream's relay client in the application: the signed-in
// session's token (valid for at least 0 ms more when made), this device's
// binding for the proof, and one renewal within the session's epoch.
#pragma once

#include <memory>
#include <string>

#include "sync_client/live/open_on.hpp"

namespace quorvane::auth {
class AuthState;
}

namespace quorvane::sync_client {

// None when no client can be made (signed out, no token, not renewed).
std::unique_ptr<sync::live::LiveClient> live_client_of(auth::AuthState& auth, const std::string& api_base);

}  // namespace quorvane::sync_client
