// The account session as a relay client sees it: the account state and the
// session epoch the client was made under. A client bound to an epoch stops
// as soon as the account state holds another one (a sign-out, another
// sign-in), and renews only within its own epoch.
#pragma once

#include <cstdint>

#include "sync_client/relay/session.hpp"

namespace quorvane::auth {
class AuthState;
}

namespace quorvane::sync_client::relay {

class BoundSession final : public RelaySession {
public:
    // The account state must outlive the session.
    BoundSession(auth::AuthState& auth, std::uint64_t epoch) : auth_(&auth), epoch_(epoch) {}

    std::uint64_t epoch() const override { return epoch_; }
    bool still_bound() const override;
    // A forced renewal of `refused` within this epoch: Renewed with the new
    // token; CannotRenew when the session ended or moved on; RenewFailed with
    // Unavailable when the service answered, Transport when it did not or the
    // keychain withheld the session.
    RelayRenewal renew(const std::string& refused) const override;

private:
    auth::AuthState* auth_;
    std::uint64_t epoch_;
};

}  // namespace quorvane::sync_client::relay
