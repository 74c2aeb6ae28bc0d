// Signing in, or confirming the signed-in account, with Google: PKCE code
// grant in the system browser, answered on the loopback listener.
#include "auth/auth_state.hpp"
#include "auth/google_client.hpp"
#include "quorvane_support/constant_time.hpp"

namespace quorvane::auth {

using error::BridgeError;
using quorvane_support::fail;

namespace {

const char* const kGoogleFlowCancelled = "sign-in cancelled";
const char* const kBusy = "a sign-in is already in progress";

}  // namespace

AuthResult<void> AuthState::sign_in_google() {
    QV_TRY_VOID(google_flow(GoogleUse::SignIn));
    return {};
}

AuthResult<Confirmation> AuthState::confirm_google() {
    // The inner optional is filled on every successful Confirm path, so it can be dereferenced
    // without a check.
    auto confirmed = QV_TRY(google_flow(GoogleUse::Confirm));
    return *confirmed;
}

// Runs the whole browser round trip for both uses, which part ways only once an ID token is in
// hand. Confirm returns a value; SignIn returns an empty optional on success.
AuthResult<std::optional<Confirmation>> AuthState::google_flow(GoogleUse use) {
    std::uint64_t epoch = 0;
    if (use == GoogleUse::Confirm) {
        // Restored first, so the epoch noted is the one the session has.
        if (!is_signed_in()) return fail(BridgeError::auth("sign in to do that"));
        epoch = session_epoch();
    }
    const ProviderIds ids = provider_ids_();
    if (ids.google_client_id.empty())
        return fail(BridgeError::auth(
            "Sign in with Google is not configured in this build — set "
            "QUORVANE_GOOGLE_CLIENT_ID to the Google *Desktop* OAuth client id."));
    // Does not wait: a second attempt fails at once as busy. The lock is held until this function
    // returns, so it covers the browser wait and the exchange as well.
    std::unique_lock busy(signing_in_, std::try_to_lock);
    if (!busy.owns_lock()) return fail(BridgeError::busy(kBusy));
    // Begun after the lock is won, so an attempt refused as busy does not start a flow. The number
    // is compared again at later points to notice a cancellation.
    auto [stop, number] = begin_flow();

    const Pkce pkce = QV_TRY(Pkce::make());
    const std::string state = QV_TRY(random_urlsafe(32));
    // Bound before the browser opens, since the redirect address needs the listener's port and the
    // answer may come quickly. The same redirect string must go into the link and the exchange, as
    // OAuth requires them to match.
    Loopback listener = QV_TRY(Loopback::bind(loopback_timing_));
    const std::string redirect = loopback_redirect_uri(listener.port());
    // Last check before anything is visible, so a flow already cancelled opens no browser tab.
    if (!newest(number)) return fail(BridgeError::auth(kGoogleFlowCancelled));

    QV_TRY_VOID(
        open_url(browser_, google::authorize_url(endpoints_.google_authorize, ids.google_client_id,
                                                 redirect, pkce.challenge, state)));
    // Only a callback carrying this attempt's state is taken as ours; one without a state compares
    // as empty text.
    Waited waited = QV_TRY(listener.wait_for_ours(stop, [&state](const QueryPairs& pairs) {
        return quorvane_support::equal_in_constant_time(param(pairs, "state").value_or(""), state);
    }));
    if (std::holds_alternative<Stopped>(waited)) return fail(BridgeError::auth(kGoogleFlowCancelled));
    if (std::holds_alternative<TimedOut>(waited))
        return fail(BridgeError::auth("the browser did not come back — try signing in again"));
    Callback callback = std::get<Callback>(std::move(waited));

    if (auto refused = param(callback.params(), "error")) {
        callback.finish(*refused == "access_denied" ? Ending::Cancelled : Ending::NotFinished);
        return fail(BridgeError::auth("Google refused the sign-in: " + *refused));
    }
    // The flow may have been replaced while the callback was arriving. Checking here ends it
    // before the code is redeemed.
    if (!newest(number)) {
        callback.finish(Ending::Cancelled);
        return fail(BridgeError::auth(kGoogleFlowCancelled));
    }
    // A missing code and an empty one are treated alike, and neither reaches the token endpoint.
    const std::string code = param(callback.params(), "code").value_or("");
    auto token = code.empty()
                     ? AuthResult<std::string>(
                           fail(BridgeError::auth("the browser came back without a code")))
                     : google::exchange(endpoints_.google_token, ids.google_client_id,
                                        ids.google_client_secret, code, pkce.verifier, redirect);
    if (!token) {
        callback.finish(Ending::NotFinished);
        return fail(std::move(token).error());
    }
    const Proof proof{Proof::Identity{"google", std::move(*token), std::nullopt}};

    if (use == GoogleUse::Confirm) {
        // Passes the epoch noted before the browser opened, not a fresh one, so the confirmation
        // stays tied to the session that asked for it.
        auto confirmed = confirm_with(proof, epoch);
        // The page and the return value can differ: an outcome other than Confirmed shows the
        // not-finished page but is still returned as a value, while a failure becomes an error.
        callback.finish(confirmed && *confirmed == Confirmation::Confirmed ? Ending::SignedIn
                                                                           : Ending::NotFinished);
        if (!confirmed) return fail(std::move(confirmed).error());
        return std::optional(*confirmed);
    }
    auto answer = replay_as(proof, false, false);
    // A failed replay is converted to a bridge error and skips route, so both kinds of failure
    // share the exit below, which answers the browser before returning.
    AuthResult<void> routed =
        answer ? route(*answer, proof) : AuthResult<void>(fail(to_bridge(answer.error().error)));
    if (!routed) {
        callback.finish(Ending::NotFinished);
        return fail(std::move(routed).error());
    }
    // A link offer leaves the tab on the finish-in-the-app page.
    if (std::holds_alternative<LoginOutcome::Session>(answer->value))
        callback.finish(Ending::SignedIn);
    return std::optional<Confirmation>();
}

}  // namespace quorvane::auth
