// Signing in, or confirming the signed-in account, with Apple through the
// service: a challenge, Apple's page in the browser, and the one-time code
// that comes back on the loopback listener or is pasted.
#include "auth/auth_state.hpp"

namespace quorvane::auth {

using error::BridgeError;
using quorvane_support::fail;

namespace {

const char* const kCancelled = "sign-in cancelled";
const char* const kNotConfigured =
    "Sign in with Apple is not configured in this build — set QUORVANE_APPLE_SERVICES_ID and "
    "register the "
    "callback against the Services ID in the Apple Developer portal.";

bool retryable_failure(const LoginFailure& failure) {
    return failure.retryable;
}

}  // namespace

// Leaves three things behind for apple_wait and apple_complete: the challenge, a fresh stop flag
// and the bound listener. Each has its own mutex, and none is held during the network call or
// while the browser opens.
AuthResult<std::string> AuthState::apple_begin() {
    const ProviderIds ids = provider_ids_();
    if (ids.apple_services_id.empty()) return fail(BridgeError::auth(kNotConfigured));
    const std::uint64_t number = begin_flow().second;
    // Bound before the challenge is requested, because the service is told this port.
    Loopback listener = QV_TRY(Loopback::bind(loopback_timing_));
    auto challenge = api_.web_challenge(listener.port());
    if (!challenge) return fail(to_bridge(challenge.error()));
    // The request may have taken a while. If a later flow has begun meanwhile, this one ends
    // before it overwrites the stored challenge.
    if (!newest(number)) return fail(BridgeError::auth(kCancelled));
    const std::string url =
        apple::authorize_url(endpoints_.apple_authorize, ids.apple_services_id,
                             apple::redirect_uri(api_.base()), challenge->state, challenge->nonce);
    {
        std::lock_guard hold(challenge_mutex_);
        // A missing expires_in counts as 0 seconds, so a pasted code is then refused as expired
        // straight away. A value of 600 gives now plus 600000 ms.
        challenge_ = Challenge{
            challenge->state, challenge->nonce,
            now_ms() + static_cast<std::int64_t>(challenge->expires_in.value_or(0)) * 1000};
    }
    {
        std::lock_guard hold(apple_stop_mutex_);
        // Raises the flag an earlier apple_wait may still be holding and leaves a new, unraised
        // one for the next wait.
        std::exchange(apple_stop_, fresh_stop_flag())->store(true);
    }
    {
        std::lock_guard hold(apple_listener_mutex_);
        apple_listener_ = std::move(listener);
    }
    // Opened last, so that even a very quick callback finds the challenge and listener already
    // stored.
    QV_TRY_VOID(open_url(browser_, url));
    return url;
}

// Returns true only when the callback itself completed the sign-in. False covers no listener, a
// stop, a timeout, and a challenge that was used or replaced by another route.
AuthResult<bool> AuthState::apple_wait() {
    std::optional<Loopback> listener;
    {
        std::lock_guard hold(apple_listener_mutex_);
        // Moves the listener out, so a second call finds none and returns false. The lock is
        // released before the long wait, which lets apple_begin store a new listener.
        listener.swap(apple_listener_);
    }
    if (!listener) return false;
    std::optional<std::string> awaited;
    {
        std::lock_guard hold(challenge_mutex_);
        if (challenge_) awaited = challenge_->state;
    }
    if (!awaited) {
        // The challenge is gone, perhaps because a pasted code is being exchanged right now.
        // Waiting for that to end means the caller gets its false only after the outcome is in
        // place.
        settle_apple_completion();
        return false;
    }
    const std::string state = std::move(*awaited);
    StopFlag stop;
    {
        std::lock_guard hold(apple_stop_mutex_);
        stop = apple_stop_;
    }
    // Callbacks with a wrong state or no code fail this test, so they are not taken as the answer.
    Waited waited = QV_TRY(listener->wait_for_ours(stop, [&state](const QueryPairs& pairs) {
        return static_cast<bool>(apple::loopback_code(pairs, state));
    }));
    auto* callback = std::get_if<Callback>(&waited);
    if (!callback) return false;
    bool ours = false;
    {
        std::lock_guard hold(challenge_mutex_);
        // During the wait a paste may have taken the challenge, or apple_begin may have stored
        // another. Comparing the state catches both.
        ours = challenge_ && challenge_->state == state;
    }
    if (!ours) {
        settle_apple_completion();
        callback->finish(Ending::Cancelled);
        return false;
    }
    const std::string code = QV_TRY(apple::loopback_code(callback->params(), state));
    // Passing false skips the expiry check, which applies to pasted text only.
    if (auto completed = complete_apple(code, false); !completed) {
        callback->finish(Ending::NotFinished);
        return fail(std::move(completed).error());
    }
    // A link offer leaves the tab on the finish-in-the-app page.
    if (!offer()) callback->finish(Ending::SignedIn);
    return true;
}

AuthResult<void> AuthState::apple_complete(std::string_view text) {
    return complete_apple(text, true);
}

// Takes the completion lock and lets it go at once, which blocks until a running complete_apple
// has returned. Calling it from inside complete_apple would deadlock.
void AuthState::settle_apple_completion() {
    std::lock_guard settled(apple_completing_);
}

// Shared end of the pasted and loopback routes. The challenge is taken out before the code is
// sent, so one challenge serves one exchange at a time, and it goes back only after a retryable
// failure.
AuthResult<void> AuthState::complete_apple(std::string_view text, bool pasted) {
    // Held through the network exchange, so a second completion queues here and then finds the
    // challenge gone. challenge_mutex_ is taken inside this lock; keep that order.
    std::lock_guard completing(apple_completing_);
    std::optional<Challenge> kept;
    std::string code;
    {
        std::lock_guard hold(challenge_mutex_);
        if (!challenge_)
            return fail(BridgeError::auth(
                "start Sign in with Apple first — this app is not waiting for a code"));
        if (pasted && now_ms() >= challenge_->expires_at_ms) {
            challenge_.reset();
            return fail(
                BridgeError::auth("that sign-in has expired — start Sign in with Apple again"));
        }
        auto found = apple::handoff_code(text, challenge_->state);
        // Returns with the challenge still stored, so the user can paste again after a wrong text.
        if (!found) return fail(BridgeError::auth("that is not a Quorvane sign-in code"));
        code = std::move(*found);
        kept = std::exchange(challenge_, std::nullopt);
    }
    const Proof proof{Proof::Handoff{"apple", code}};
    auto answer = replay_as(proof, false, false);
    if (!answer) {
        if (retryable_failure(answer.error())) {
            std::lock_guard hold(challenge_mutex_);
            // Restored with its old expiry time, unless apple_begin has stored a newer challenge
            // in the meantime.
            if (!challenge_) challenge_ = kept;
        }
        return fail(to_bridge(answer.error().error));
    }
    QV_TRY_VOID(route(*answer, proof));
    // Reached after a successful route, when an apple_wait still listening has nothing left to
    // wait for.
    stop_apple_wait();
    return {};
}

// Runs the whole trip in one call with its own listener and challenge. It does not store the
// challenge in challenge_, so a pasted code cannot finish a confirmation.
AuthResult<Confirmation> AuthState::confirm_apple() {
    const ProviderIds ids = provider_ids_();
    if (ids.apple_services_id.empty()) return fail(BridgeError::auth(kNotConfigured));
    if (!is_signed_in()) return fail(BridgeError::auth("sign in to do that"));
    // Read before the browser trip, so confirm_with is given the session the user started from and
    // not whichever is current afterwards.
    const std::uint64_t epoch = session_epoch();
    // Refuses at once when a sign-in holds the lock, and otherwise keeps it until the confirmation
    // ends.
    std::unique_lock busy(signing_in_, std::try_to_lock);
    if (!busy.owns_lock()) return fail(BridgeError::busy("a sign-in is already in progress"));
    auto [stop, number] = begin_flow();
    Loopback listener = QV_TRY(Loopback::bind(loopback_timing_));
    auto challenge = api_.web_challenge(listener.port());
    if (!challenge) return fail(to_bridge(challenge.error()));
    if (!newest(number)) return fail(BridgeError::auth(kCancelled));
    QV_TRY_VOID(
        open_url(browser_, apple::authorize_url(endpoints_.apple_authorize, ids.apple_services_id,
                                                apple::redirect_uri(api_.base()), challenge->state,
                                                challenge->nonce)));
    const std::string state = challenge->state;
    Waited waited = QV_TRY(listener.wait_for_ours(stop, [&state](const QueryPairs& pairs) {
        return static_cast<bool>(apple::loopback_code(pairs, state));
    }));
    if (std::holds_alternative<Stopped>(waited)) return fail(BridgeError::auth(kCancelled));
    if (std::holds_alternative<TimedOut>(waited))
        return fail(BridgeError::auth("the browser did not come back — try signing in again"));
    Callback callback = std::get<Callback>(std::move(waited));
    // A callback can arrive just as a newer flow begins. The browser tab is still given an ending
    // before the error is returned.
    if (!newest(number)) {
        callback.finish(Ending::Cancelled);
        return fail(BridgeError::auth(kCancelled));
    }
    auto code = apple::loopback_code(callback.params(), state);
    AuthResult<Confirmation> confirmed =
        code ? confirm_with(Proof{Proof::Handoff{"apple", *code}}, epoch)
             : fail(std::move(code).error());
    // Both an error and any result other than Confirmed show the tab as not finished.
    callback.finish(confirmed && *confirmed == Confirmation::Confirmed ? Ending::SignedIn
                                                                       : Ending::NotFinished);
    return confirmed;
}

}  // namespace quorvane::auth
