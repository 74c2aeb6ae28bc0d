// The blocking client of the service's account endpoints under "/auth/" and
// of DELETE "/me". It keeps no state beyond where it sends and the renewal
// budget: tokens and codes are passed in, never kept, and never appear in an
// error text. This client sends no device proof; the device's public key
// travels in the sign-in bodies.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "auth/api_types.hpp"
#include "auth/send_within.hpp"

namespace quorvane::auth {

// The four time budgets; tests shorten them.
struct Budgets {
    Within standard = kStandardWithin;
    Within renewal = kRenewalWithin;
    Within short_call = kShortWithin;
    Within long_call = kLongWithin;
};

class AuthApi {
public:
    AuthApi(Endpoint to, ApiClock clock = ApiClock::system(), Budgets budgets = {})
        : to_(std::move(to)), clock_(std::move(clock)), budgets_(budgets) {}

    const std::string& base() const noexcept { return to_.base; }
    // The platform word of the client headers ("linux").
    const std::string& platform() const noexcept { return to_.platform; }
    const ApiClock& clock() const noexcept { return clock_; }

    quorvane_support::Result<LoginOutcome, LoginFailure> login(std::string_view provider,
                                                               std::string_view identity_token,
                                                               const std::optional<std::string>& authorization_code,
                                                               bool force_new_account, bool existing_only,
                                                               const DeviceBlock& device) const;
    quorvane_support::Result<LoginOutcome, LoginFailure> handoff(std::string_view code, const DeviceBlock& device,
                                                                 bool force_new_account, bool existing_only) const;
    ApiResult<WebChallenge> web_challenge(std::optional<std::uint16_t> loopback_port) const;
    RefreshOutcome refresh(std::string_view refresh_token) const;
    AuthResult<void> revoke_refresh(std::string_view refresh_token) const;
    AuthResult<void> logout(const std::optional<std::string>& refresh_token,
                            const std::optional<std::string>& bearer) const;
    ApiResult<void> link(std::string_view bearer, std::string_view provider, const std::optional<std::string>& identity_token,
                         const std::optional<std::string>& handoff_code) const;
    ApiResult<std::vector<IdentityRow>> identities(std::string_view bearer) const;
    ApiResult<std::vector<DeviceRow>> devices(std::string_view bearer) const;
    ApiResult<bool> revoke_device(std::string_view bearer, std::string_view id) const;
    ApiResult<IdentityRemoval> remove_identity(std::string_view bearer, std::string_view id) const;
    AuthResult<DeleteOutcome> delete_me(std::string_view bearer) const;

private:
    AuthResult<Reply> send(Method method, std::string_view path, const std::optional<std::string>& bearer,
                           const std::optional<std::string>& body, const Within& within) const;
    quorvane_support::Result<LoginOutcome, LoginFailure> sign_in(std::string_view path,
                                                                 const nlohmann::json& body) const;

    Endpoint to_;
    ApiClock clock_;
    Budgets budgets_;
};

// Adds "device_pubkey" (standard Base64 with padding, when a key is
// present), "label", "platform" and "client".
void merge_into(const DeviceBlock& device, nlohmann::json& request);
std::vector<IdentityRow> parse_identities(const nlohmann::json& list);
std::vector<DeviceRow> parse_devices(const nlohmann::json& list);
// Letters, digits and "-._~" kept; every other byte as "%XX".
std::string percent_encode_path(std::string_view id);

// The answer helpers, shared with the tests.
// The first non-empty text of "error", "message", "detail", cut to 200 characters.
std::optional<std::string> detail(std::string_view body);
// "WHAT (STATUS)" and ": DETAIL" when the body gives one.
std::string status_line(std::string_view what, std::uint16_t status, std::string_view body);
// The error for a status an operation does not expect: kind network for 429
// and 5xx, else auth.
error::BridgeError generic_error(std::string_view what, std::uint16_t status, std::string_view body);
AuthResult<TokenPair> parse_tokens(const nlohmann::json& value);

}  // namespace quorvane::auth
