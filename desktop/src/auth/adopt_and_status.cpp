// Adopting what a sign-in produced, and the status the page shows.
#include "auth/auth_state.hpp"
#include "auth/session_marks.hpp"
#include "settings_sync/account_digest.hpp"

namespace quorvane::auth {

using error::BridgeError;
using quorvane_support::fail;

namespace {

using Json = nlohmann::ordered_json;

Json null_or(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

}  // namespace

// Returns a copy taken under the lock, so the caller works on a snapshot that a later set_offer
// does not touch.
std::optional<Offer> AuthState::offer() {
    std::lock_guard hold(offer_mutex_);
    return offer_;
}

void AuthState::set_offer(std::optional<Offer> next) {
    std::lock_guard hold(offer_mutex_);
    offer_ = std::move(next);
}

std::optional<std::string> AuthState::not_attached() {
    std::lock_guard hold(not_attached_mutex_);
    return not_attached_;
}

// Three outcomes: a needed link is kept as an offer and counts as success, a missing account is an
// error, and a session is adopted. Adoption saves first, then changes the state in memory, then
// makes the link and revoke requests without session_mutex_ held. If the save fails, the earlier
// session and any offer stay as they were.
AuthResult<void> AuthState::route(const LoginOutcome& outcome, const Proof& proof) {
    if (auto* link = std::get_if<LoginOutcome::NeedsLink>(&outcome.value)) {
        std::lock_guard hold(offer_mutex_);
        // The new offer starts unarmed and replaces an earlier one. No session is touched on this
        // path.
        offer_ = Offer{link->masked_email, link->provider, proof, false};
        return {};
    }
    if (std::holds_alternative<LoginOutcome::NoAccount>(outcome.value))
        return fail(BridgeError::auth("that sign-in could not be completed"));

    const SessionResponse& response = std::get<LoginOutcome::Session>(outcome.value).response;
    const TokenPair& pair = response.tokens;
    StoredSession next{pair.user_id, pair.session_id, pair.refresh_token, response.email, response.provider, now_ms()};
    std::optional<StoredSession> replaced;
    std::uint64_t adopted_epoch = 0;
    {
        // The outer lock of the adoption: not_attached_mutex_, refusal_mutex_ and token_mutex_ are
        // taken inside it. Code that takes two of them in the opposite order could deadlock.
        std::lock_guard hold(session_mutex_);
        if (auto saved = store::save(secrets_, next); !saved) {
            // The new session is not kept, so nothing may keep using it.
            (void)api_.revoke_refresh(pair.refresh_token);
            return saved;
        }
        save_owed_.store(false);
        {
            std::lock_guard hold_attached(not_attached_mutex_);
            not_attached_.reset();
        }
        (void)a_live_account_wasnt_deleted(*owed_, next.user_id);
        (void)a_new_session_keeps_only_its_own_cut_off_line(*owed_, next.user_id);
        // A session is now in hand, so the stored one counts as read and a remembered refusal to
        // read it no longer applies.
        read_.store(true);
        {
            std::lock_guard refusal(refusal_mutex_);
            read_refusal_.reset();
        }
        // fetch_add returns the value before the addition, so 1 is added to get the epoch of this
        // session: from 4 the counter goes to 5 and 5 is kept.
        adopted_epoch = epoch_.fetch_add(1) + 1;
        item_refusals_end();
        session_changed();
        call_observer(next.user_id);
        set_cell(next);
        // The old session is only set aside here; its token is revoked over the network after the
        // locks are gone.
        replaced = std::exchange(session_, next);
        std::lock_guard token(token_mutex_);
        live_ = live_of(pair);
    }

    // The proof is copied out so that the link request below does not hold offer_mutex_ while it
    // waits.
    std::optional<Proof> armed;
    {
        std::lock_guard hold(offer_mutex_);
        if (offer_ && offer_->armed) armed = offer_->proof;
    }
    if (armed) {
        // At most one of the two is filled, depending on the kind of proof; the other is passed on
        // empty.
        std::optional<std::string> identity_token, handoff_code;
        if (auto* identity = std::get_if<Proof::Identity>(&armed->value)) identity_token = identity->identity_token;
        if (auto* handoff = std::get_if<Proof::Handoff>(&armed->value)) handoff_code = handoff->code;
        // A failed link does not undo the sign-in. It is only remembered as the provider that
        // could not be attached, for status to show.
        const bool linked = static_cast<bool>(api_.link(pair.access_token, armed->provider(), identity_token, handoff_code));
        std::lock_guard hold(session_mutex_);
        // The link request ran without session_mutex_, so the session may have changed meanwhile.
        // If 5 was adopted and the epoch is now 6, the result belongs to an outdated session and
        // is dropped.
        if (epoch_.load() == adopted_epoch) {
            std::lock_guard hold_attached(not_attached_mutex_);
            not_attached_ = linked ? std::nullopt : std::optional(armed->provider());
        }
    }
    {
        // An adopted session uses up the offer, whether it was armed or not and whether the link
        // succeeded or failed.
        std::lock_guard hold(offer_mutex_);
        offer_.reset();
    }
    // Comes last, when the new session is saved and in use. The result is ignored, since a failure
    // here does not affect the new session.
    if (replaced) (void)api_.revoke_refresh(replaced->refresh_token);
    return {};
}

// Picks the state in a fixed order: a pending offer first, then a session, then a remembered
// refusal to read one, and otherwise signed out.
Json AuthState::status() {
    const ProviderIds ids = provider_ids_();
    const bool google = !ids.google_client_id.empty();
    const bool apple = !ids.apple_services_id.empty();
    std::optional<std::string> last;
    {
        std::lock_guard hold(hooks_mutex_);
        if (last_account_digest_) last = *last_account_digest_;
    }
    Json out;
    // Writes every key in each state, with null where there is no value, so the page receives the
    // same shape whichever state it is in.
    auto fill = [&](const char* state, const std::optional<StoredSession>& s, const std::optional<Offer>& offer,
                    const std::optional<std::string>& pubkey) {
        out["state"] = state;
        out["userId"] = s ? Json(s->user_id) : Json(nullptr);
        out["email"] = s ? Json(s->email) : Json(nullptr);
        out["provider"] = s ? Json(s->provider) : Json(nullptr);
        out["maskedEmail"] = offer ? Json(offer->masked_email) : Json(nullptr);
        // An offer may come without a provider name; the provider of its proof is used then.
        out["linkProvider"] = offer ? Json(offer->provider.empty() ? offer->proof.provider() : offer->provider)
                                    : Json(nullptr);
        out["linkArmed"] = offer && offer->armed;
        out["linkNotAttachedProvider"] = offer ? Json(nullptr) : null_or(not_attached());
        out["googleConfigured"] = google;
        out["appleConfigured"] = apple;
        out["devicePubkeyHex"] = null_or(pubkey);
        out["supported"] = true;
        out["accountDigest"] = s ? Json(settings_sync::store::account_digest(s->user_id)) : Json(nullptr);
        out["lastAccountDigest"] = null_or(last);
    };
    // Returns before ensure_restored, so a pending offer is shown without reading the stored
    // session.
    if (auto pending = offer()) {
        fill("needsLink", std::nullopt, pending, std::nullopt);
        return out;
    }
    ensure_restored();
    std::optional<StoredSession> session;
    {
        // Copied so that binding_facts and fill run without session_mutex_ held.
        std::lock_guard hold(session_mutex_);
        session = session_;
    }
    const bool refused = refusal_remembered();
    std::optional<std::string> pubkey;
    if (session) {
        if (auto facts = binding_facts()) pubkey = facts->first;
    }
    // A session outranks a remembered refusal, so "sessionUnreadable" appears only when there is
    // no session.
    fill(session ? "signedIn" : refused ? "sessionUnreadable" : "signedOut", session, std::nullopt, pubkey);
    return out;
}

Json AuthState::foreground_status() {
    // The reread comes before status, so the answer already shows its result.
    reread_when(false);
    return status();
}

Json AuthState::retry_session_read() {
    reread_when(true);
    return status();
}

}  // namespace quorvane::auth
