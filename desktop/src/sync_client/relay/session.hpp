// The account session a relay client carries: which session epoch it was
// made for, whether the account state still holds it, and a renewal after
// the relay refused its token. The HTTP client (relay_http.hpp) calls it;
// `BoundSession` is the application's.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "quorvane_sync/relay.hpp"

namespace quorvane::sync_client::relay {

using quorvane_sync::relay::RelayError;

// The answer of a renewal after a 401.
struct RelayRenewal {
    enum class Kind { Renewed, CannotRenew, RenewFailed };
    Kind kind = Kind::CannotRenew;
    std::string token;   // Renewed
    RelayError error;    // RenewFailed

    static RelayRenewal renewed(std::string token) { return {Kind::Renewed, std::move(token), {}}; }
    static RelayRenewal cannot_renew() { return {Kind::CannotRenew, {}, {}}; }
    static RelayRenewal renew_failed(RelayError error) { return {Kind::RenewFailed, {}, std::move(error)}; }
};

// The account session as the client sees it.
class RelaySession {
public:
    virtual ~RelaySession() = default;
    // The session epoch the session object was made for.
    virtual std::uint64_t epoch() const = 0;
    // Whether the account state still holds that same session.
    virtual bool still_bound() const = 0;
    // A new token after the relay refused `refused`, if one can be had.
    virtual RelayRenewal renew(const std::string& refused) const = 0;
};

}  // namespace quorvane::sync_client::relay
