/*
 * Builds the live stream's client from the signed-in session. The factory asks a relay client for
 * a token and its epoch, then keeps both with a copy of the device binding in an object of its
 * own. Later calls answer from those kept values; the auth state is consulted again to compare
 * epochs and to renew.
 */
#include "sync_client/live/relay_session.hpp"

#include <span>

#include "auth/auth_state.hpp"
#include "sync_client/relay/bound_session.hpp"
#include "sync_client/relay/relay_http.hpp"

namespace quorvane::sync_client {

namespace {

using sync::live::LiveClient;

class SessionLiveClient final : public LiveClient {
public:
    SessionLiveClient(auth::AuthState& auth, std::string base, std::string token, std::uint64_t epoch,
                      std::optional<auth::DeviceBinding> binding)
        : auth_(&auth), base_(std::move(base)), token_(std::move(token)), epoch_(epoch), binding_(std::move(binding)) {}

    std::string base() const override { return base_; }
    std::optional<Issued> issued() const override { return Issued{token_, epoch_}; }
    // Turns false once the auth state's epoch differs from the one captured at creation, as when 9
    // was kept and 10 is current.
    bool still_bound() const override { return auth_->session_epoch() == epoch_; }
    std::optional<std::string> proof(std::string_view method, std::string_view path,
                                     std::string_view token) const override {
        if (!binding_) return std::nullopt;
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(token.data());
        // Covers the token the caller passes, which need not be `token_`.
        return binding_->proof_now(method, path, std::span(bytes, token.size()));
    }
    // `token_` changes on success alone, so `issued` then gives the new token under the old epoch;
    // otherwise the previous token stays.
    Renewal renew(const std::string& token) override {
        const relay::RelayRenewal renewal = relay::BoundSession(*auth_, epoch_).renew(token);
        switch (renewal.kind) {
            case relay::RelayRenewal::Kind::Renewed:
                token_ = renewal.token;
                return Renewal::Renewed;
            case relay::RelayRenewal::Kind::CannotRenew: return Renewal::CannotRenew;
            case relay::RelayRenewal::Kind::RenewFailed: return Renewal::RenewFailed;
        }
        return Renewal::RenewFailed;
    }

private:
    // Not owned: the auth state must outlive this client.
    auth::AuthState* auth_;
    std::string base_;
    std::string token_;
    std::uint64_t epoch_;
    std::optional<auth::DeviceBinding> binding_;
};

}  // namespace

std::unique_ptr<LiveClient> live_client_of(auth::AuthState& auth, const std::string& api_base) {
    if (api_base.empty()) return nullptr;
    auto client = relay::client_with_margin(auth, api_base, 0);
    if (!client) return nullptr;
    auto issued = client->issued();
    if (!issued) return nullptr;
    return std::make_unique<SessionLiveClient>(auth, api_base, issued->first, issued->second, auth.binding());
}

}  // namespace quorvane::sync_client
