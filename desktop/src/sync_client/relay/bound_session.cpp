/*
 * Compares the epoch a relay client was made under with the account state's, and turns an account
 * renewal into one of the relay's three outcomes.
 */
#include "sync_client/relay/bound_session.hpp"

#include "auth/auth_state.hpp"

namespace quorvane::sync_client::relay {

bool BoundSession::still_bound() const { return auth_->session_epoch() == epoch_; }

RelayRenewal BoundSession::renew(const std::string& refused) const {
    auth::Renewal renewal = auth_->renewal_after_unauthorized(refused, true, epoch_);
    if (auto* token = std::get_if<std::string>(&renewal)) return RelayRenewal::renewed(std::move(*token));
    if (std::holds_alternative<auth::SignedOut>(renewal)) return RelayRenewal::cannot_renew();
    // std::get throws on anything but NotRenewed, so another alternative added to the renewal type
    // needs its own branch above this line.
    switch (std::get<auth::NotRenewed>(renewal).reason) {
        case auth::NotRenewed::NotConfirmed:
            return RelayRenewal::renew_failed(RelayError::of(RelayError::Kind::Unavailable));
        case auth::NotRenewed::KeychainRefused:
            return RelayRenewal::renew_failed(RelayError::transport("the keychain did not hand over the session"));
        default:
            return RelayRenewal::renew_failed(RelayError::transport("the session could not be renewed: no reply"));
    }
}

}  // namespace quorvane::sync_client::relay
