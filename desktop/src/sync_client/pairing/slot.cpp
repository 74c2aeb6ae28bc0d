/*
 * Keeps the one pairing in the shared slot consistent while starts, polls and cancels race each
 * other. A start is admitted under an attempt number, talks to the relay with no pairing mutex
 * held, and is checked again when its pairing is stored. A poll copies the current cancel flag
 * into its relay client and then holds the slot's mutex through its requests, so a cancel raises
 * that flag before it waits for the slot. Where slot and attempts are needed together, the slot's
 * mutex is taken first.
 */
#include "sync_client/pairing/slot.hpp"

#include <algorithm>
#include <functional>
#include <limits>
#include <utility>

#include <quorvane_sync/backup.hpp>
#include <quorvane_sync/crypto.hpp>
#include <quorvane_sync/pairing.hpp>

#include "auth/auth_state.hpp"
#include "state/notebook_state.hpp"
#include "sync_client/hub/pair_failure.hpp"
#include "sync_client/relay/relay_http.hpp"
#include "sync_client/hub/sync_state.hpp"

namespace quorvane::sync_client {

namespace {

using quorvane_sync::pairing::PairError;
using quorvane_sync::relay::PairMode;
using Rank = sync::lock_rank::Rank;

// Saturates at the largest number, because wrapping to 0 would let std::max keep the old bound.
// Otherwise cancelling attempt 7 gives a refused_below of 8.
std::uint64_t one_past(std::uint64_t attempt) {
    return attempt == std::numeric_limits<std::uint64_t>::max() ? attempt : attempt + 1;
}

// Refuses `attempt` and all below it; when it is the latest, its requests
// and a device-lock prompt waiting for it stop. With the attempts held.
void refuse_up_to(PairAttempts& attempts, std::uint64_t attempt) {
    attempts.refused_below = std::max(attempts.refused_below, one_past(attempt));
    if (attempt == attempts.latest) {
        attempts.cancel->store(true, std::memory_order_release);
        // Later clients copy whatever flag is current, so leaving the raised one here would stop
        // their requests too. When the attempt is not the latest, the newer attempt's flag stays
        // untouched.
        attempts.cancel = fresh_flag();
    }
}

// Deletes a pairing taken out of the slot through a client of its own; a
// client that cannot be made leaves the session to its expiry.
void cancel_taken(auth::AuthState& auth, const std::string& api_base, const Pairing& taken) {
    auto client = relay::client_with_margin(auth, api_base, 0);
    if (!client) return;
    taken.cancel_at(*client);
}

// Asks `may_take` and empties the slot under both mutexes. store_pairing changes the slot and its
// holder under the same two, so the pairing taken is the one the predicate judged. The caller
// deletes the session after both are released.
std::optional<Pairing> take_slot(SyncState& sync, const std::function<bool(const PairAttempts&)>& may_take) {
    PairingLock slot_lock = sync.pairing().lock_slot();
    PairingLock attempts_lock = sync.pairing().lock_attempts();
    if (!may_take(sync.pairing().attempts())) return std::nullopt;
    return std::exchange(sync.pairing().slot(), std::nullopt);
}

// A relay failure counts only when the session is gone; an unreachable relay, for one, leaves the
// slot filled so the step can be tried again.
bool ends_the_session(const PairError& error) {
    using Kind = PairError::Kind;
    if (error.kind == Kind::Expired || error.kind == Kind::DigitsDiffer) return true;
    return error.kind == Kind::Relay && error.relay.kind == quorvane_sync::relay::RelayError::Kind::PairSessionGone;
}

}  // namespace

nlohmann::ordered_json to_json(const PairSessionDto& session) {
    nlohmann::ordered_json out;
    out["sessionId"] = session.session_id;
    out["mode"] = session.mode;
    out["label"] = session.label;
    out["expiresAtMs"] = session.expires_at_ms;
    // An absent payload is written as null, so the key is present in both modes.
    out["qrPayload"] = session.qr_payload ? nlohmann::ordered_json(*session.qr_payload) : nullptr;
    return out;
}

nlohmann::ordered_json to_json(const PairProgressDto& progress) {
    nlohmann::ordered_json out;
    out["phase"] = progress.phase;
    out["sas"] = progress.sas ? nlohmann::ordered_json(*progress.sas) : nullptr;
    out["label"] = progress.label ? nlohmann::ordered_json(*progress.label) : nullptr;
    out["expiresAtMs"] = progress.expires_at_ms;
    out["joinerConfirmed"] = progress.joiner_confirmed;
    return out;
}

PairingResult<relay::RelayHttp> pair_client(auth::AuthState& auth, SyncState& sync, const std::string& api_base) {
    // The flag is shared, not a snapshot: a cancel that raises it after this copy still reaches
    // the client built below. The attempts' mutex is released before that client is made.
    Flag cancel;
    {
        PairingLock attempts_lock = sync.pairing().lock_attempts();
        cancel = sync.pairing().attempts().cancel;
    }
    auto client = relay::client_with_margin(auth, api_base, 0);
    if (!client) return quorvane_support::fail(std::move(client).error());
    return std::move(*client).with_cancel(std::move(cancel));
}

error::BridgeError pair_failed(std::optional<Pairing>& slot, const PairError& error) {
    if (ends_the_session(error)) slot.reset();
    return pair_err(error);
}

std::optional<error::PairFailure> pairing_refusal(state::NotebookState& notebook) {
    using error::PairFailure;
    const state::SyncStanding standing = notebook.sync_standing();
    switch (standing) {
        // Only a readable notebook goes on to the guard; any standing without a case of its own
        // counts as not set up.
        case state::SyncStanding::Readable: break;
        case state::SyncStanding::ProbeFailed: return PairFailure::CouldNotFinish;
        default: return PairFailure::NotSetUpForBackup;
    }
    return notebook.with_reader([&](state::Connection& conn) -> std::optional<PairFailure> {
        sync::lock_rank::Held reader(Rank::NotebookReader);
        auto admitted = quorvane_sync::backup::guard(conn, *notebook.session());
        if (admitted) return std::nullopt;
        // Only a refusal about the backup itself says whose backup it is; other guard errors mean
        // the check could not be completed.
        if (const auto* refusal = admitted.error().get_if<quorvane_sync::SyncError::NotBackupAccount>())
            return of_refusal(refusal->refusal);
        return PairFailure::CouldNotFinish;
    });
}

PairingResult<Flag> admit_attempt(SyncState& sync, std::uint64_t attempt) {
    PairingLock attempts_lock = sync.pairing().lock_attempts();
    PairAttempts& attempts = sync.pairing().attempts();
    if (attempt_refused(attempts, attempt)) return quorvane_support::fail(to_bridge(error::PairFailure::Cancelled));
    attempts.latest = attempt;
    attempts.cancel = fresh_flag();
    return attempts.cancel;
}

// Repeats the check of admit_attempt, since a cancel or a newer start may have come during the
// relay requests. Check, holder and slot change under both mutexes, so a cancel sees either no
// pairing yet or the pairing with its number.
PairingResult<void> store_pairing(auth::AuthState& auth, SyncState& sync, const std::string& api_base,
                                  std::uint64_t attempt, Pairing pairing) {
    // Declared ahead of the locks so that a replaced pairing is destroyed after both are released.
    std::optional<Pairing> dropped;
    {
        PairingLock slot_lock = sync.pairing().lock_slot();
        PairingLock attempts_lock = sync.pairing().lock_attempts();
        PairAttempts& attempts = sync.pairing().attempts();
        if (!attempt_refused(attempts, attempt)) {
            attempts.holder = attempt;
            dropped = std::exchange(sync.pairing().slot(), std::move(pairing));
            return {};
        }
    }
    // Cancelled or overtaken while it talked to the relay: the session it
    // made would otherwise wait at the relay for a device that gave up.
    cancel_taken(auth, api_base, pairing);
    return quorvane_support::fail(to_bridge(error::PairFailure::Cancelled));
}

void cancel_attempt(SyncState& sync, std::uint64_t attempt, auth::AuthState& auth, const std::string& api_base) {
    {
        PairingLock attempts_lock = sync.pairing().lock_attempts();
        refuse_up_to(sync.pairing().attempts(), attempt);
    }
    // With holder 5, cancelling 4 leaves the slot alone, while 5 or 6 takes it. Refusing comes
    // first: the raised flag stops a step that holds the slot's mutex, which this call then waits
    // for.
    auto taken = take_slot(sync, [&](const PairAttempts& attempts) { return attempt >= attempts.holder; });
    if (taken) cancel_taken(auth, api_base, *taken);
}

void cancel_pairing_now(auth::AuthState& auth, SyncState& sync, const std::string& api_base) {
    sync.moves().stop_running();
    std::uint64_t newest = 0;
    {
        PairingLock attempts_lock = sync.pairing().lock_attempts();
        newest = std::max(sync.pairing().attempts().latest, sync.pairing().attempts().holder);
    }
    {
        PairingLock attempts_lock = sync.pairing().lock_attempts();
        refuse_up_to(sync.pairing().attempts(), newest);
    }
    // There is no attempt number to compare here, so whichever pairing is in the slot is taken.
    auto taken = take_slot(sync, [](const PairAttempts&) { return true; });
    if (taken) cancel_taken(auth, api_base, *taken);
}

// Leaves the record of attempts alone, so clearing an older pairing does not refuse the attempt
// that is just starting. The slot's mutex is released before the relay is asked to delete the
// session.
void cancel_pairing_locked(SyncState& sync, const quorvane_sync::relay::PairRelay& relay) {
    std::optional<Pairing> taken;
    {
        PairingLock slot_lock = sync.pairing().lock_slot();
        taken = std::exchange(sync.pairing().slot(), std::nullopt);
    }
    if (taken) taken->cancel_at(relay);
}

void drop_if_expired(SyncState& sync, std::int64_t now_ms) {
    std::optional<Pairing> dropped;
    PairingLock slot_lock = sync.pairing().lock_slot();
    auto& slot = sync.pairing().slot();
    // The boundary counts as expired: with an expiry of 1000, a `now_ms` of 1000 drops the pairing
    // and 999 keeps it.
    if (slot && slot->expires_at_ms() <= now_ms) dropped = std::exchange(slot, std::nullopt);
}

PairingResult<PairProgressDto> pair_poll(auth::AuthState& auth, SyncState& sync, const std::string& api_base) {
    auto client = pair_client(auth, sync, api_base);
    if (!client) return quorvane_support::fail(std::move(client).error());
    return poll_through(sync, *client);
}

// Fails with "cancelled" on an empty slot, stays "waiting" until the machine has digits, then asks
// the relay for the session to choose the phase. The slot's mutex is held throughout, so the
// machine cannot be replaced between the two requests.
PairingResult<PairProgressDto> poll_through(SyncState& sync, const quorvane_sync::relay::PairRelay& relay,
                                            std::optional<std::int64_t> at) {
    PairingLock slot_lock = sync.pairing().lock_slot();
    auto& slot = sync.pairing().slot();
    const std::int64_t now = at ? *at : static_cast<std::int64_t>(now_ms());
    if (!slot) return quorvane_support::fail(to_bridge(error::PairFailure::Cancelled));

    PairProgressDto progress;
    progress.phase = phase::kWaiting;
    // Starts as a success without digits; whichever side is in the slot overwrites it.
    quorvane_sync::pairing::PairResult<std::optional<quorvane_sync::pairing::Digits>> digits =
        std::optional<quorvane_sync::pairing::Digits>{};
    quorvane_sync::relay::PairSessionId id{};
    if (auto* joining = std::get_if<JoiningPairing>(&slot->side)) {
        digits = joining->machine.peer_key(relay, now);
        id = joining->machine.session().session_id;
        progress.expires_at_ms = joining->machine.session().expires_at;
    } else {
        auto& authorizing = std::get<AuthorizingPairing>(slot->side);
        digits = authorizing.machine.peer_key(relay, now);
        id = authorizing.machine.session().session_id;
        progress.label = authorizing.label;
        progress.expires_at_ms = authorizing.expires_at_ms;
    }
    if (!digits) return quorvane_support::fail(pair_failed(slot, digits.error()));
    if (!*digits) return progress;

    auto session = relay.session(id);
    if (!session) return quorvane_support::fail(pair_failed(slot, PairError::from_relay(std::move(session).error())));
    // Digits are handed out only in digit mode, where the phase remains "confirm" after the joiner
    // has confirmed and only the flag changes. A QR session stays "waiting" until the relay holds
    // a sealed answer.
    if (session->mode == PairMode::Sas) {
        progress.phase = phase::kConfirm;
        progress.sas = quorvane_sync::crypto::pair::Sas::format(**digits);
        progress.joiner_confirmed = session->j_confirmed;
    } else if (session->sealed) {
        progress.phase = phase::kFinishing;
    }
    return progress;
}

void install_pairing_cancel(const std::shared_ptr<SyncState>& sync, const std::shared_ptr<auth::AuthState>& auth,
                            std::string api_base) {
    // The callback is stored in the sync state itself, so a strong pointer to it would form a
    // cycle and keep it alive. Once either state is gone, the callback does nothing.
    std::weak_ptr<SyncState> weak_sync = sync;
    std::weak_ptr<auth::AuthState> weak_auth = auth;
    sync->install_pairing_cancel([weak_sync, weak_auth, api_base = std::move(api_base)] {
        auto held_sync = weak_sync.lock();
        auto held_auth = weak_auth.lock();
        if (held_sync && held_auth) cancel_pairing_now(*held_auth, *held_sync, api_base);
    });
}

}  // namespace quorvane::sync_client
