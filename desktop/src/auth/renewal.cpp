// Handing out the access token and renewing the session. Renewals run one
// at a time under `rotating`; a caller that waited for it first looks
// whether the renewal it waited behind already gave a token or failed.
#include "auth/auth_state.hpp"
#include "auth/session_marks.hpp"
#include "diag/log.hpp"

namespace quorvane::auth {

namespace {

// Added to expires_at_ms: after a failed renewal the held token is still handed out for up to 60
// seconds past that time.
constexpr std::int64_t kGraceAfterFailureMs = 60'000;
// Twenty-four hours, counted from rotated_at_ms; keepalive_pass renews a session that old even if
// nobody asked for a token.
constexpr std::int64_t kProactiveAgeMs = 86'400'000;

std::int64_t saturating_sub(std::int64_t a, std::int64_t b) {
    // The smallest value has no positive counterpart, so it cannot be negated. For a >= 0 the true
    // difference is over the maximum; for a negative a it fits, and -1 gives exactly the maximum.
    if (b == std::numeric_limits<std::int64_t>::min()) return a >= 0 ? std::numeric_limits<std::int64_t>::max() : a - b;
    return saturating_add(a, -b);
}

}  // namespace

// Reads epoch, session and token under both mutexes so that they belong together. The order is
// session_mutex_ first, then token_mutex_, as in the other methods here; taking them the other way
// round could deadlock.
AuthState::Held AuthState::held(std::int64_t margin_ms) {
    Held out;
    std::lock_guard hold(session_mutex_);
    out.epoch = epoch_.load();
    out.session = session_.has_value();
    std::lock_guard token(token_mutex_);
    if (live_) {
        const std::int64_t now = now_ms();
        // A clock before 1970 is taken as 0. The comparison is strict: at 1,000,000 with a margin
        // of 60,000, a token expiring at 1,060,000 is no longer given.
        const bool valid = now < 0 ? margin_ms < live_->expires_at_ms
                                   : saturating_add(now, margin_ms) < live_->expires_at_ms;
        if (valid) out.token = live_->token;
    }
    return out;
}

std::uint64_t AuthState::renewals_finished() {
    std::lock_guard hold(renewals_mutex_);
    return renewal_count_;
}

std::optional<Renewal> AuthState::failed_while_waiting(std::uint64_t count_before) {
    std::lock_guard hold(renewals_mutex_);
    // 255 marks a last renewal that did not end in NotRenewed, so no reason may use that number. A
    // changed count shows that the failure came after the caller began to wait and is not an old
    // one.
    if (renewal_outcome_ != 255 && renewal_count_ != count_before) return Renewal(NotRenewed{renewal_outcome_});
    return std::nullopt;
}

void AuthState::count_renewal(const Renewal& result) {
    std::lock_guard hold(renewals_mutex_);
    ++renewal_count_;
    renewal_outcome_ = std::holds_alternative<NotRenewed>(result) ? std::get<NotRenewed>(result).reason : 255;
}

std::pair<std::uint64_t, Renewal> AuthState::current_bearer_with_margin(std::int64_t margin_ms) {
    ensure_restored();
    const Held first = held(margin_ms);
    if (first.token) return {first.epoch, *first.token};
    if (!first.session) {
        if (refusal_remembered()) return {first.epoch, NotRenewed{NotRenewed::KeychainRefused}};
        return {first.epoch, SignedOut{}};
    }
    std::uint64_t count_before = 0;
    {
        std::lock_guard hold(renewals_mutex_);
        // Read before waiting for rotating_. If two callers both read 7 and the first one's
        // renewal fails, the count becomes 8 and the second returns that failure instead of
        // sending its own request. Read after the wait, the count would already be 8 and the
        // failure would look old.
        count_before = renewal_count_;
    }
    Renewal result = SignedOut{};
    {
        std::lock_guard rotating(rotating_);
        const Held again = held(margin_ms);
        // The session the caller asked about is gone, so a token of its successor must not be
        // returned under the old epoch.
        if (again.epoch != first.epoch) {
            result = SignedOut{};
        } else if (again.token) {
            result = *again.token;
        } else if (auto failed = failed_while_waiting(count_before)) {
            result = *failed;
        } else {
            result = rotate_locked(true, first.epoch);
        }
    }
    if (std::holds_alternative<NotRenewed>(result)) {
        // Still inside the lifetime the service gave it: better than nothing.
        std::lock_guard hold(session_mutex_);
        // The epoch is compared again under session_mutex_, so the token handed out belongs to the
        // session the caller began with.
        if (epoch_.load() == first.epoch) {
            std::lock_guard token(token_mutex_);
            if (live_ && now_ms() < saturating_add(live_->expires_at_ms, kGraceAfterFailureMs))
                return {first.epoch, live_->token};
        }
    }
    return {first.epoch, result};
}

Renewal AuthState::renewal_after_unauthorized(const std::string& refused, bool only_if_epoch, std::uint64_t epoch) {
    std::uint64_t count_before = 0;
    {
        std::lock_guard hold(renewals_mutex_);
        count_before = renewal_count_;
    }
    std::lock_guard rotating(rotating_);
    const Held now = held(0);
    if (only_if_epoch && epoch != now.epoch) return SignedOut{};
    // A valid token other than the refused one means that someone else has renewed already, so
    // another request is unnecessary.
    if (now.token && *now.token != refused) return *now.token;
    if (auto failed = failed_while_waiting(count_before)) return *failed;
    return rotate_locked(only_if_epoch, epoch);
}

// The caller must hold rotating_. The method works on a copy of the session and its epoch z, so
// session_mutex_ is free during the request and a change of session is noticed afterwards. The
// epoch argument counts only when only_if_epoch is true.
Renewal AuthState::rotate_locked(bool only_if_epoch, std::uint64_t epoch) {
    ensure_restored();
    std::optional<StoredSession> copy;
    std::uint64_t z = 0;
    {
        std::lock_guard hold(session_mutex_);
        copy = session_;
        z = epoch_.load();
    }
    if (!copy) {
        if (refusal_remembered()) return NotRenewed{NotRenewed::KeychainRefused};
        return SignedOut{};
    }
    if (only_if_epoch && epoch != z) return SignedOut{};

    const RefreshOutcome outcome = api_.refresh(copy->refresh_token);

    Renewal result = SignedOut{};
    bool ended = false;
    bool confirmed = false;
    {
        Lock hold(session_mutex_);
        if (epoch_.load() != z) {
            result = SignedOut{};  // the session changed meanwhile: the answer is dropped
        } else if (auto* failed = std::get_if<RefreshOutcome::Failed>(&outcome.value)) {
            // A failure leaves the session and the live token in place; the reason tells whether
            // the service was reached.
            result = NotRenewed{failed->reached ? NotRenewed::NotConfirmed : NotRenewed::NotReached};
        } else if (auto* rejected = std::get_if<RefreshOutcome::Rejected>(&outcome.value)) {
            if (rejected->cut_off) {
                if (auto kept = owe_for_a_cut_off(*owed_, copy->user_id); !kept)
                    diag::warn("auth", "cut_off_not_kept", {{"error", diag::Value::error(kept.error().display())}});
            } else if (deleting::marker_of(*owed_, copy->user_id)) {
                // Stays false when the mark fails, and then the deletion callback below is not
                // run.
                confirmed = static_cast<bool>(deleting::mark(*owed_, copy->user_id, DeleteState::Confirmed));
            }
            end_session(false);
            ended = true;
            result = SignedOut{};
        } else {
            const TokenPair& pair = std::get<RefreshOutcome::Renewed>(outcome.value).pair;
            (void)a_live_account_wasnt_deleted(*owed_, copy->user_id);
            // Ids left empty in the answer keep their old values, while the refresh token is taken
            // from the answer as it is. The new time restarts the age that keepalive_pass
            // measures.
            StoredSession next{pair.user_id.empty() ? copy->user_id : pair.user_id,
                               pair.session_id.empty() ? copy->session_id : pair.session_id,
                               pair.refresh_token,
                               copy->email,
                               copy->provider,
                               now_ms()};
            // A failed write still renews: the keepalive writes it later.
            save_owed_.store(!store::save(secrets_, next));
            call_observer(next.user_id);
            set_cell(next);
            session_ = std::move(next);
            {
                std::lock_guard token(token_mutex_);
                live_ = live_of(pair);
            }
            result = pair.access_token;
        }
    }
    // Runs after session_mutex_ is released, though the caller still holds rotating_. The callback
    // is copied under hooks_mutex_ and called without it.
    if (ended) {
        after_session_ended();
        if (confirmed) {
            std::function<void()> callback;
            {
                std::lock_guard hooks(hooks_mutex_);
                callback = deletion_confirmed_;
            }
            if (callback) callback();
        }
    }
    // Counted while rotating_ is still held, so the next waiter sees this outcome. The early
    // returns above made no request and are not counted.
    count_renewal(result);
    return result;
}

void AuthState::keepalive_pass() {
    ensure_restored();
    {
        std::lock_guard hold(session_mutex_);
        // The flag is cleared only after a successful write, so a failed one is tried again on the
        // next pass. Holding session_mutex_ keeps a renewal from replacing the session between the
        // write and the clearing.
        if (save_owed_.load() && session_ && store::save(secrets_, *session_)) save_owed_.store(false);
    }
    auto old_enough = [this](const std::optional<StoredSession>& s) {
        return s && saturating_sub(now_ms(), s->rotated_at_ms) >= kProactiveAgeMs;
    };
    if (!old_enough(stored())) return;
    std::lock_guard rotating(rotating_);
    // The age is checked again because a renewal that ran during the wait has already reset it.
    if (old_enough(stored())) (void)rotate_locked(false, 0);
}

}  // namespace quorvane::auth
