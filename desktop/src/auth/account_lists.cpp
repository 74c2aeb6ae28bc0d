/*
 * Fetches the account's sign-in methods and devices and removes single ones, on behalf of
 * AuthState. The requests go through authorized, which obtains a bearer, makes the call and deals
 * with a refused token. Rows from the service are copied into DTOs, which to_json writes with the
 * camelCase keys of the page. Revoking the session this device itself uses also ends it locally.
 */
#include "auth/account_lists.hpp"

#include "auth/auth_state.hpp"

namespace quorvane::auth {

using error::BridgeError;
using quorvane_support::fail;

// Filled by position, and the fields are all strings, so a changed order in the struct would still
// compile and mix up the values.
AuthIdentityDto dto_of(const IdentityRow& row) {
    return {row.id, row.provider, row.email, row.linked_at};
}

AuthDeviceDto dto_of(const DeviceRow& row) {
    return {row.id,         row.label,        row.platform, row.client,
            row.created_at, row.last_seen_at, row.current};
}

nlohmann::ordered_json to_json(const AuthIdentityDto& dto) {
    return {{"id", dto.id},
            {"provider", dto.provider},
            {"email", dto.email},
            {"linkedAt", dto.linked_at}};
}

nlohmann::ordered_json to_json(const AuthDeviceDto& dto) {
    return {
        {"id", dto.id},          {"label", dto.label},          {"platform", dto.platform},
        {"client", dto.client},  {"createdAt", dto.created_at}, {"lastSeenAt", dto.last_seen_at},
        {"current", dto.current}};
}

namespace {

// One call with the session's bearer, and one repeat after a 401 when the
// session renews; the repeat's answer is final.
template <class T, class Call>
AuthResult<T> authorized(AuthState& state, const Call& call) {
    // The epoch comes with the bearer and is passed on to the renewal after a 401, which ties that
    // renewal to the session the refused token came from.
    auto [epoch, renewal] = state.current_bearer_with_margin(0);
    if (std::holds_alternative<SignedOut>(renewal))
        return fail(BridgeError::auth("sign in to do that"));
    if (auto* not_renewed = std::get_if<NotRenewed>(&renewal)) return fail(to_bridge(*not_renewed));
    const std::string token = std::get<std::string>(renewal);

    ApiResult<T> first = call(token);
    if (first) return std::move(*first);
    // Only a 401 leads to a repeat. After any other error, such as a lost connection, a revocation
    // or removal is not sent a second time.
    if (!first.error().is_unauthorized()) return fail(to_bridge(first.error()));

    Renewal again = state.renewal_after_unauthorized(token, true, epoch);
    if (std::holds_alternative<SignedOut>(again))
        return fail(BridgeError::auth("that session is no longer valid"));
    if (auto* not_renewed = std::get_if<NotRenewed>(&again)) return fail(to_bridge(*not_renewed));
    ApiResult<T> second = call(std::get<std::string>(again));
    // A second 401 ends here as an ordinary error, so the calls cannot loop.
    if (!second) return fail(to_bridge(second.error()));
    return std::move(*second);
}

}  // namespace

AuthResult<std::vector<AuthIdentityDto>> AuthState::identities() {
    auto rows = QV_TRY(authorized<std::vector<IdentityRow>>(
        *this, [this](const std::string& bearer) { return api_.identities(bearer); }));
    std::vector<AuthIdentityDto> out;
    out.reserve(rows.size());
    for (const auto& row : rows) out.push_back(dto_of(row));
    return out;
}

AuthResult<std::vector<AuthDeviceDto>> AuthState::devices() {
    auto rows = QV_TRY(authorized<std::vector<DeviceRow>>(
        *this, [this](const std::string& bearer) { return api_.devices(bearer); }));
    std::vector<AuthDeviceDto> out;
    out.reserve(rows.size());
    for (const auto& row : rows) out.push_back(dto_of(row));
    return out;
}

AuthResult<bool> AuthState::revoke_device(const std::string& id) {
    const bool revoked = QV_TRY(authorized<bool>(
        *this, [this, &id](const std::string& bearer) { return api_.revoke_device(bearer, id); }));
    // The service answered but revoked nothing, so the local session is left alone.
    if (!revoked) return false;
    // Carries the result out of the locked block, so that after_session_ended runs once
    // session_mutex_ is free again.
    bool ended = false;
    {
        std::lock_guard hold(session_mutex_);
        // Device ids are compared with session ids: the row whose id equals our own session_id is
        // this device. The check and the ending share one lock, so the session cannot be replaced
        // in between.
        if (session_ && session_->session_id == id) {
            end_session(false);
            ended = true;
        }
    }
    if (ended) after_session_ended();
    return true;
}

// Changes nothing locally: removing a sign-in method leaves the current session in place, even
// when that method created it.
AuthResult<IdentityRemoval> AuthState::remove_identity(const std::string& id) {
    return authorized<IdentityRemoval>(
        *this, [this, &id](const std::string& bearer) { return api_.remove_identity(bearer, id); });
}

}  // namespace quorvane::auth
