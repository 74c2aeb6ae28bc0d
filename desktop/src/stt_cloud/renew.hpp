// The upload's renewal after a 401, bound to the account state and to the
// session the upload began under: a sign-in meanwhile leaves the refusal
// standing rather than sending the recording under another account.
#pragma once

#include <cstdint>
#include <string>

#include "auth/auth_state.hpp"
#include "stt_cloud/client.hpp"

namespace quorvane::stt_cloud {

RenewOutcome renew_through(auth::AuthState& account, std::uint64_t epoch,
                           const std::string& stale_bearer);

// The device proof of "POST /v1/stt" over the body, by this device's
// binding; empty when the device is not bound.
ProofMaker proof_by(std::optional<auth::DeviceBinding> binding);

}  // namespace quorvane::stt_cloud
