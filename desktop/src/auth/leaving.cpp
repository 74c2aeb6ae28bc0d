// Ending sessions and deleting the account. Ending is local first: the item
// is deleted and the epoch moves before the service hears of it, and a
// failed service call is never shown.
#include "auth/auth_state.hpp"
#include "auth/session_marks.hpp"
#include "diag/log.hpp"

namespace quorvane::auth {

using error::BridgeError;
using quorvane_support::fail;

namespace {

const char* const kExpired = "your session has expired — sign in again";

}  // namespace

AuthState::Leaving::~Leaving() {
    // A null state_ means there is no claim to release. claim_leaving depends on this: its
    // temporary is destroyed while leaving_mutex_ is still held, so a moved-from object must not
    // lock again.
    if (!state_) return;
    std::lock_guard hold(state_->leaving_mutex_);
    state_->leaving_.reset();
}

AuthState::NamedNobody::~NamedNobody() {
    if (!state_) return;
    std::lock_guard hold(state_->session_mutex_);
    // Puts back whatever session is current when the guard goes, not the one seen at name_nobody;
    // if the session ended meanwhile, the observer is told nobody again.
    state_->call_observer(state_->session_ ? std::optional(state_->session_->user_id) : std::nullopt);
    state_->set_cell(state_->session_);
}

AuthResult<AuthState::Leaving> AuthState::claim_leaving(LeavingKind kind) {
    std::lock_guard hold(leaving_mutex_);
    // Only one way of leaving runs at a time; a second claim gets a busy error at once and does
    // not wait.
    if (leaving_) return fail(BridgeError::busy("already leaving: " + std::string(debug_text(*leaving_))));
    leaving_ = kind;
    return Leaving(*this);
}

std::optional<LeavingKind> AuthState::leaving() {
    std::lock_guard hold(leaving_mutex_);
    return leaving_;
}

AuthState::NamedNobody AuthState::name_nobody() {
    call_observer(std::nullopt);
    set_cell(std::nullopt);
    return NamedNobody(*this);
}

// Every caller holds session_mutex_, and must run after_session_ended once it has let go of it.
// With `notify` the keychain is also asked whether there was a session, for the case where none
// was loaded yet.
void AuthState::end_session(bool notify) {
    bool ended = session_.has_value();
    if (notify && !refusal_remembered()) {
        // Only tried, so this never blocks on a running restore while session_mutex_ is held. If a
        // restore is under way, a session is assumed and the change is announced.
        Lock restoring(restoring_, std::try_to_lock);
        if (!restoring.owns_lock()) {
            ended = true;
        } else {
            auto loaded = store::load(secrets_);
            ended = ended || (loaded && loaded->has_value());
        }
    }
    if (ended) session_changed();
    call_observer(std::nullopt);
    set_cell(std::nullopt);
    save_owed_.store(false);
    {
        std::lock_guard token(token_mutex_);
        live_.reset();
    }
    {
        std::lock_guard refusal(refusal_mutex_);
        read_refusal_.reset();
    }
    session_.reset();
    // Work that remembered the earlier epoch now fails its comparison: a cut_off_if(4) that
    // arrives after the epoch moved to 5 returns false and leaves a newer session alone.
    epoch_.fetch_add(1);
    item_refusals_end();
    // A failed deletion is written to the journal as owed, so the stored session is deleted before
    // it could be read again.
    if (!secrets_.remove(kSessionItem)) (void)owed_->update([](OwedParts& p) { p.session = true; });
}

void AuthState::after_session_ended() {
    {
        std::lock_guard hold(offer_mutex_);
        offer_.reset();
    }
    {
        std::lock_guard hold(not_attached_mutex_);
        not_attached_.reset();
    }
    {
        std::lock_guard hold(challenge_mutex_);
        challenge_.reset();
    }
    // The pointer is copied out first, so the cache's own lock is never taken while
    // key_cache_mutex_ is held. The cache object stays and only its contents are dropped, which
    // reaches everyone who shares it.
    std::shared_ptr<KeyCache> cache;
    {
        std::lock_guard hold(key_cache_mutex_);
        cache = key_cache_;
    }
    if (cache) {
        std::lock_guard hold(cache->lock);
        cache->key.reset();
        cache->account.reset();
    }
}

void AuthState::sign_out_locally() {
    {
        std::lock_guard hold(session_mutex_);
        // Marking the keychain as read keeps the stored session from being loaded later. If it had
        // not been read, session_ being empty proves nothing, so end_session is told to look.
        const bool was_unread = !read_.exchange(true);
        end_session(was_unread);
    }
    after_session_ended();
}

bool AuthState::end_session_of(const std::string& account_id) {
    ensure_restored();
    {
        std::lock_guard hold(session_mutex_);
        if (!session_ || session_->user_id != account_id) return false;
        end_session(false);
    }
    after_session_ended();
    return true;
}

bool AuthState::cut_off_if(std::uint64_t epoch) {
    ensure_restored();
    {
        // rotating_ is taken before session_mutex_; code that needs both must keep this order or
        // risk a deadlock.
        std::lock_guard rotating(rotating_);
        std::lock_guard hold(session_mutex_);
        if (epoch_.load() != epoch || !session_) return false;
        // The notice is recorded while session_ still names the user. If that fails it is only
        // logged, and the session ends all the same.
        if (auto kept = owe_for_a_cut_off(*owed_, session_->user_id); !kept)
            diag::warn("auth", "cut_off_not_kept", {{"error", diag::Value::error(kept.error().display())}});
        end_session(false);
    }
    after_session_ended();
    return true;
}

bool AuthState::sign_out_if(std::uint64_t epoch) {
    std::optional<std::string> refresh;
    {
        std::lock_guard hold(session_mutex_);
        if (epoch_.load() != epoch) return false;
        // The refresh token is copied before end_session clears it. The service is called only
        // after the lock is released, so a slow network doesn't block others waiting for the
        // session.
        if (session_) refresh = session_->refresh_token;
        end_session(false);
    }
    after_session_ended();
    if (refresh) (void)api_.revoke_refresh(*refresh);
    return true;
}

void AuthState::sign_out() {
    {
        Lock restoring(restoring_, std::try_to_lock);
        // A stored session not loaded yet is read now, so that its refresh token can be sent to
        // the service. This is skipped if a restore is running or a refusal is remembered.
        if (restoring.owns_lock() && !read_.load() && !refusal_remembered()) read_keychain();
    }
    std::optional<std::string> refresh;
    {
        std::lock_guard hold(session_mutex_);
        if (session_) refresh = session_->refresh_token;
    }
    std::optional<std::string> access;
    {
        std::lock_guard token(token_mutex_);
        // An expired access token is not sent. Both tokens must be taken before sign_out_locally,
        // which clears them; if neither exists the service isn't called.
        if (live_ && now_ms() < live_->expires_at_ms) access = live_->token;
    }
    sign_out_locally();
    if (refresh || access) (void)api_.logout(refresh, access);
}

void AuthState::forget_local_secrets() {
    std::optional<AccountId> account;
    {
        std::lock_guard hold(session_mutex_);
        // The account is noted before sign_out_locally clears the session, so its slot is cleared
        // even if the index doesn't list it.
        if (session_) account = AccountId::parse(session_->user_id);
    }
    sign_out_locally();
    (void)secrets_.clear_keys(account);
}

AuthResult<bool> AuthState::take_cut_off_notice() { return auth::take_cut_off_notice(*owed_); }

// Keeps a marker in the journal in step with what is known: Asking before the request, Confirmed
// once the service agrees, Unknown when no answer came. A refused token is renewed and the request
// repeated once.
AuthResult<void> AuthState::delete_account_on_server() {
    const auto user = user_id();
    if (!user) return fail(BridgeError::auth(kExpired));
    const bool unknown_at_first = deleting::marker_of(*owed_, *user);

    // The service refused the session: after a deletion whose outcome was
    // unknown that means the account is gone.
    auto session_refused = [&](bool unknown_before) -> AuthResult<void> {
        // The journal is read again and the id compared, so a record for another account never
        // confirms this deletion.
        const auto parts = owed_->read();
        if (unknown_before && parts.deleted_account && parts.deleted_account->id == *user)
            return deleting::mark(*owed_, *user, DeleteState::Confirmed);
        (void)deleting::forget(*owed_);
        return fail(BridgeError::auth(kExpired));
    };
    auto unreachable = [&]() -> AuthResult<void> {
        // The request may have arrived although no answer did, so the marker stays as Unknown; if
        // even that can't be written, the journal's error is returned instead of the offline one.
        if (auto marked = deleting::mark(*owed_, *user, DeleteState::Unknown); !marked) return marked;
        return fail(BridgeError::offline("could not reach the server"));
    };
    auto confirm = [&]() { return deleting::mark(*owed_, *user, DeleteState::Confirmed); };

    auto [epoch, renewal] = current_bearer_with_margin(0);
    if (std::holds_alternative<SignedOut>(renewal)) return session_refused(unknown_at_first);
    if (auto* not_renewed = std::get_if<NotRenewed>(&renewal)) return fail(to_bridge(*not_renewed));
    const std::string token = std::get<std::string>(renewal);

    // Must be read before the next step, which replaces the earlier marker with Asking.
    // after_error uses it to restore Unknown, so a failed retry doesn't erase an earlier open
    // outcome.
    const bool unknown = deleting::marker_of(*owed_, *user);
    QV_TRY_VOID(deleting::mark(*owed_, *user, DeleteState::Asking));
    auto after_error = [&](BridgeError e) -> AuthResult<void> {
        if (unknown) {
            (void)deleting::mark(*owed_, *user, DeleteState::Unknown);
        } else {
            (void)deleting::forget(*owed_);
        }
        return fail(std::move(e));
    };

    auto answered = api_.delete_me(token);
    if (!answered) return after_error(std::move(answered).error());
    switch (*answered) {
        case DeleteOutcome::Deleted: return confirm();
        case DeleteOutcome::Unreachable: return unreachable();
        case DeleteOutcome::Unauthorized: break;
    }
    // The first token and its epoch are passed along, and the second request uses whatever token
    // the renewal returns.
    Renewal again = renewal_after_unauthorized(token, true, epoch);
    if (auto* not_renewed = std::get_if<NotRenewed>(&again)) return after_error(to_bridge(*not_renewed));
    if (std::holds_alternative<SignedOut>(again)) return session_refused(unknown);
    auto second = api_.delete_me(std::get<std::string>(again));
    if (!second) {
        (void)deleting::forget(*owed_);
        return fail(std::move(second).error());
    }
    switch (*second) {
        case DeleteOutcome::Deleted: return confirm();
        case DeleteOutcome::Unreachable: return unreachable();
        case DeleteOutcome::Unauthorized: break;
    }
    (void)deleting::forget(*owed_);
    return fail(BridgeError::auth(kExpired));
}

}  // namespace quorvane::auth
