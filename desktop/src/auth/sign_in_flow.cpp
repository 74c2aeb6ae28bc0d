// The flow state that makes interactive sign-ins exclusive, cancellable and
// supersedable; presenting a provider's proof to the service; confirmations
// of the signed-in account; and the answers to a link offer.
#include <cstdlib>

#include "auth/auth_state.hpp"
#include "auth/session_marks.hpp"

namespace quorvane::auth {

using error::BridgeError;
using quorvane_support::fail;

std::string_view wire_word(Confirmation c) {
    return c == Confirmation::Confirmed ? "confirmed" : "differentAccount";
}

DeviceBlock device_block(const std::optional<std::string>& label,
                         const std::optional<std::array<std::uint8_t, 32>>& key) {
    // A label of only whitespace counts as unset, but a usable one is sent untrimmed: " Desk "
    // keeps its spaces.
    const bool named = label && label->find_first_not_of(" \t\n\v\f\r") != std::string::npos;
    return DeviceBlock{named ? *label : std::string("Quorvane Desktop (linux)"), "linux", "desktop",
                       key};
}

std::optional<Challenge> AuthState::challenge() {
    std::lock_guard hold(challenge_mutex_);
    return challenge_;
}

void AuthState::stop_apple_wait() {
    std::lock_guard hold(apple_stop_mutex_);
    apple_stop_->store(true);
}

// Makes the caller the current flow and ends the one before it: its Apple wait is stopped, its
// challenge dropped, its flag raised and its number outdated. With flow_ at 4 the new flow gets 5,
// and a flow still holding 4 can tell it was superseded.
std::pair<StopFlag, std::uint64_t> AuthState::begin_flow() {
    stop_apple_wait();
    {
        std::lock_guard hold(challenge_mutex_);
        challenge_.reset();
    }
    StopFlag fresh = fresh_stop_flag();
    {
        std::lock_guard hold(flow_stop_mutex_);
        // Swaps in the new flag and raises the old one under one lock, so a cancel arriving now
        // raises whichever flag is current, not one already replaced.
        std::exchange(flow_stop_, fresh)->store(true);
    }
    const std::uint64_t number = flow_.fetch_add(1) + 1;
    return {fresh, number};
}

// Installs no new flag, so the current one stays raised until begin_flow replaces it; the number
// moves on so that the cancelled flow is no longer the current one.
void AuthState::auth_cancel_sign_in() {
    {
        std::lock_guard hold(flow_stop_mutex_);
        flow_stop_->store(true);
    }
    stop_apple_wait();
    {
        std::lock_guard hold(challenge_mutex_);
        challenge_.reset();
    }
    flow_.fetch_add(1);
}

quorvane_support::Result<LoginOutcome, LoginFailure> AuthState::replay_as(const Proof& proof,
                                                                          bool force_new_account,
                                                                          bool existing_only) {
    std::optional<std::array<std::uint8_t, 32>> key;
    {
        std::lock_guard hold(binding_mutex_);
        // The binding is made on first use and kept. A failure to make it is not fatal: the
        // sign-in goes out without a key and the next call tries again.
        if (!binding_) {
            if (auto made = DeviceBinding::load_or_create(secrets_, binding_sources_))
                binding_ = std::move(*made);
        }
        if (binding_) key = binding_->public_key();
    }
    std::optional<std::string> label;
    if (const char* set = std::getenv("QUORVANE_DEVICE_LABEL")) label = set;
    const DeviceBlock device = device_block(label, key);
    if (auto* identity = std::get_if<Proof::Identity>(&proof.value))
        return api_.login(identity->provider, identity->identity_token,
                          identity->authorization_code, force_new_account, existing_only, device);
    const auto& handoff = std::get<Proof::Handoff>(proof.value);
    return api_.handoff(handoff.code, device, force_new_account, existing_only);
}

AuthResult<Confirmation> AuthState::confirm_with(const Proof& proof, std::uint64_t epoch) {
    // Asks for an existing account only. A session that comes back is a full one, and is either
    // adopted in place of the stored session or revoked.
    auto answer = replay_as(proof, false, true);
    if (!answer) return fail(to_bridge(answer.error().error));
    auto* issued = std::get_if<LoginOutcome::Session>(&answer->value);
    if (!issued) return Confirmation::DifferentAccount;
    const TokenPair& pair = issued->response.tokens;

    std::optional<std::string> replaced_token;
    {
        // rotating_ is taken before session_mutex_, and token_mutex_ last; code that takes them in
        // another order could deadlock with this.
        std::lock_guard rotation(rotating_);
        std::unique_lock hold(session_mutex_);
        // The exchange ran without these locks, so the session may have changed since the caller
        // read epoch. The new session is then unwanted and is revoked, with session_mutex_
        // released before the network call.
        if (epoch_.load() != epoch || !session_) {
            hold.unlock();
            (void)api_.revoke_refresh(pair.refresh_token);
            return fail(BridgeError::auth("sign in to do that"));
        }
        if (session_->user_id != pair.user_id) {
            hold.unlock();
            (void)api_.revoke_refresh(pair.refresh_token);
            return Confirmation::DifferentAccount;
        }
        StoredSession next{pair.user_id,           pair.session_id,           pair.refresh_token,
                           issued->response.email, issued->response.provider, now_ms()};
        // Saved before memory changes, so a failed write leaves the old session in use and only
        // the new token is revoked.
        if (auto saved = store::save(secrets_, next); !saved) {
            hold.unlock();
            (void)api_.revoke_refresh(pair.refresh_token);
            return fail(std::move(saved).error());
        }
        save_owed_.store(false);
        (void)a_live_account_wasnt_deleted(*owed_, next.user_id);
        call_observer(next.user_id);
        set_cell(next);
        replaced_token = std::exchange(session_, next)->refresh_token;
        std::lock_guard token(token_mutex_);
        live_ = live_of(pair);
    }
    if (replaced_token) (void)api_.revoke_refresh(*replaced_token);
    return Confirmation::Confirmed;
}

AuthResult<void> AuthState::link_existing() {
    std::lock_guard hold(offer_mutex_);
    if (!offer_) return fail(BridgeError::auth("there is no sign-in waiting to be linked"));
    // Only marks the offer; nothing is sent from here.
    offer_->armed = true;
    return {};
}

AuthResult<void> AuthState::link_separate() {
    // A second sign-in is refused as busy at once instead of queueing behind a slow one.
    std::unique_lock busy(signing_in_, std::try_to_lock);
    if (!busy.owns_lock()) return fail(BridgeError::busy("a sign-in is already in progress"));
    std::optional<Proof> proof;
    {
        std::lock_guard hold(offer_mutex_);
        if (!offer_) return fail(BridgeError::auth("there is no sign-in waiting"));
        // Copied out so that offer_mutex_ is free during the request and when link_cancel locks
        // it.
        proof = offer_->proof;
    }
    auto answer = replay_as(*proof, true, false);
    if (!answer) {
        // A retryable failure keeps the offer, so the same proof can be tried again.
        if (!answer.error().retryable) link_cancel();
        return fail(to_bridge(answer.error().error));
    }
    link_cancel();
    return route(*answer, *proof);
}

void AuthState::link_cancel() {
    std::lock_guard hold(offer_mutex_);
    offer_.reset();
}

}  // namespace quorvane::auth
