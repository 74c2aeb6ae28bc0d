// The authorizing side: finding the account's open session, answering it
// once the device owner confirmed, and releasing the account key sealed for
// the joining device once its person confirmed the digits.
#include <chrono>
#include <utility>

#include <quorvane_sync/backup.hpp>
#include <quorvane_sync/pairing.hpp>

#include "auth/auth_state.hpp"
#include "auth/key_slots.hpp"
#include "auth/randomness.hpp"
#include "state/notebook_state.hpp"
#include "sync_client/hub/keys_again.hpp"
#include "sync_client/hub/pair_failure.hpp"
#include "sync_client/pairing/pairing.hpp"
#include "sync_client/pairing/steps.hpp"
#include "sync_client/relay/relay_http.hpp"
#include "sync_client/devices/room.hpp"
#include "sync_client/hub/sync_state.hpp"
#include "sync_client/turning_on/turn_on.hpp"

namespace quorvane::sync_client {

namespace {

using error::BridgeError;
using error::PairFailure;
using quorvane_support::fail;
using quorvane_sync::DeviceKey;
using quorvane_sync::pairing::PairError;
using quorvane_sync::relay::PairMode;
namespace recovery = quorvane_sync::backup::recovery;

// Sixty seconds, set on both relay clients that pair_release hands to the release, which runs with
// the drive gate held.
constexpr std::chrono::milliseconds kReleaseDeadline{60'000};

// Deletes the joining device's session so that it stops waiting; through a
// client of its own, since the attempt's may be stopped. Failures are the
// session's expiry's to settle.
void delete_session(auth::AuthState& auth, const std::string& api_base,
                    const quorvane_sync::relay::PairSessionId& session) {
    auto client = relay::client_with_margin(auth, api_base, 0);
    if (client) (void)client->cancel(session);
}

// Copies what the relay shows of a session into the page's shape. No QR payload is filled in: only
// the device that started a QR session has one to show.
PairSessionDto session_answer(const quorvane_sync::relay::SessionView& view) {
    PairSessionDto answer;
    answer.session_id = quorvane_sync::pairing::session_id_text(view.session_id);
    answer.mode = view.mode == PairMode::Qr ? "qr" : "sas";
    answer.label = view.label;
    answer.expires_at_ms = view.expires_at;
    return answer;
}

// The release itself, through the notebook's sync drive; none when the
// notebook has no sync engine.
using Release = quorvane_support::Result<void, recovery::PairReleaseError>;

// Must be called with the drive gate held and neither pairing lock held, as pair_release does: the
// release talks to the relay, and a cancel has to be able to take those locks meanwhile.
std::optional<Release> release_through(state::NotebookState& notebook, AuthorizingPairing& pairing,
                                       const relay::RelayHttp& plain, const relay::RelayHttp& attempt_client,
                                       const AccountKey& account_key, const DeviceKey& device_key,
                                       const AccountId& account, std::int64_t now) {
    auto ran = notebook.with_sync_drive([&](quorvane_sync::engine::Engine& engine, state::Connection& conn) -> std::optional<Release> {
        const recovery::SyncContext context{engine.clock().device(), notebook.session()};
        quorvane_sync::backup::notices::EngineNotes notes(engine);
        return recovery::release_pairing(
            context, conn, notes,
            recovery::PairRelease{pairing.machine, plain, attempt_client, account_key, device_key, account, now});
    });
    // Empty here means that no release was run. A release that ran and failed goes back as a
    // filled optional holding an error, so pair_release has to test the optional first and the
    // result inside it second.
    if (!ran) return std::nullopt;
    return std::move(*ran);
}

}  // namespace

// Only looks: it takes no attempt number and leaves the pairing slot alone. An account with no
// open session is a success with an empty value, not a failure.
PairingResult<std::optional<PairSessionDto>> pair_waiting(auth::AuthState& auth, const std::string& api_base) {
    auto client = QV_TRY(relay::client_with_margin(auth, api_base, 0));
    auto open = client.open_session();
    if (!open) return fail(relay_err(open.error()));
    if (!*open) return std::optional<PairSessionDto>{};
    return std::optional<PairSessionDto>(session_answer(**open));
}

// Runs every check that can refuse before the device owner is asked, then repeats the ones the
// wait may have made stale, and only then answers the session and fills the slot. The session view
// fetched at the start is used to the end, so the session answered is the one that was checked.
PairingResult<PairProgressDto> pair_authorize(const States& three, const std::string& api_base,
                                              std::uint64_t attempt, LockGate lock) {
    auth::AuthState& auth = *three.auth;
    SyncState& sync = *three.sync;
    state::NotebookState& notebook = *three.notebook;
    const auto account = account_id(auth);
    if (!account) return fail(to_bridge(PairFailure::SignedOut));
    // The flag belongs to this attempt. It goes to the lock prompt so that a cancel can end the
    // wait, and is read once more after it.
    const Flag cancel = QV_TRY(admit_attempt(sync, attempt));
    auto looking = QV_TRY(pair_client(auth, sync, api_base));

    auto open = looking.open_session();
    if (!open) return fail(relay_err(open.error()));
    if (!*open) return fail(to_bridge(PairFailure::Expired));
    const quorvane_sync::relay::SessionView view = std::move(**open);
    // This desktop never scans a code: the joining device offers digits.
    if (view.mode == PairMode::Qr) return fail(to_bridge(PairFailure::NeedsDigits));

    // A notebook that cannot pair will not be able to answer this session later either, so the
    // joining device is released from its wait before the refusal is returned.
    if (const auto refusal = pairing_refusal(notebook)) {
        delete_session(auth, api_base, view.session_id);
        return fail(to_bridge(*refusal));
    }
    // Failing to find out whether the keys are here returns at once and leaves the session open;
    // only a definite no deletes it.
    const bool holds = QV_TRY(turn_on::holds_the_keys(auth, sync, *account));
    if (!holds) {
        delete_session(auth, api_base, view.session_id);
        return fail(to_bridge(PairFailure::NotSetUpForBackup));
    }
    // Asked before the prompt, so that the owner does not confirm a device the account has no room
    // for. Unlike the two refusals above, this one leaves the session on the relay.
    if (room::no_room_besides(looking, std::nullopt))
        return fail(BridgeError::pairing_at_limit(relay_device_limit(looking)));

    // The prompt may stay open for as long as the person takes, so the cancel flag, the attempt's
    // standing and the signed-in account are all looked at again below before anything is sent.
    QV_TRY_VOID(lock.confirm(LockPurpose::AddDevice, *cancel));
    if (cancel->load(std::memory_order_acquire)) return fail(BridgeError::lock("cancelled"));
    {
        // The flag alone is not enough: the shared record of attempts may have refused this
        // number, and it may only be read under its lock.
        PairingLock attempts_lock = sync.pairing().lock_attempts();
        if (attempt_refused(sync.pairing().attempts(), attempt)) return fail(BridgeError::lock("cancelled"));
    }
    // Signing out or switching accounts during the prompt ends the attempt here, before a session
    // is answered in the name of the earlier account.
    QV_TRY_VOID(still_held_by(auth, *account));

    // New clients for the work after the prompt. The plain one is not tied to the attempt and
    // serves to cancel the older pairing.
    auto client = QV_TRY(pair_client(auth, sync, api_base));
    auto plain = QV_TRY(relay::client_with_margin(auth, api_base, 0));
    const auto now = static_cast<std::int64_t>(now_ms());
    // An expired pairing is dropped first and one still alive is cancelled next, so that the new
    // pairing does not compete with an older one for the single slot.
    drop_if_expired(sync, now);
    cancel_pairing_locked(sync, plain);

    auto entropy = QV_TRY(auth::os_entropy32());
    auto begun = quorvane_sync::pairing::Authorizing::begin(client, *account, entropy.bytes(), view, std::nullopt, now);
    if (!begun) return fail(pair_err(begun.error()));

    // The slot is filled only once the relay has taken the answer. The label and expiry are copied
    // from the view into the pairing because pair_release reports them later, when the view is
    // gone.
    QV_TRY_VOID(store_pairing(auth, sync, api_base, attempt,
                              Pairing{AuthorizingPairing{std::move(*begun), view.label, account->text(), view.expires_at}}));
    PairProgressDto progress;
    progress.phase = phase::kWaiting;
    progress.label = view.label;
    progress.expires_at_ms = view.expires_at;
    return progress;
}

// Takes the pairing out of the slot, releases the key without holding the pairing locks, and then
// either drops the pairing, cancels it or puts it back for another try. The drive gate is held
// from the taking to the return.
PairingResult<PairProgressDto> pair_release(const States& three, const std::string& api_base) {
    auth::AuthState& auth = *three.auth;
    SyncState& sync = *three.sync;
    state::NotebookState& notebook = *three.notebook;
    const auto now = static_cast<std::int64_t>(now_ms());
    const auto account = account_id(auth);
    if (!account) return fail(to_bridge(PairFailure::SignedOut));
    {
        // A first look only, so that a missing or foreign pairing is refused before the keychain
        // is read. The lock is dropped again, which is why the slot is examined a second time
        // below.
        PairingLock slot_lock = sync.pairing().lock_slot();
        auto& slot = sync.pairing().slot();
        auto* authorizing = slot ? std::get_if<AuthorizingPairing>(&slot->side) : nullptr;
        if (!authorizing) return fail(to_bridge(PairFailure::Cancelled));
        if (authorizing->account != account->text()) {
            slot.reset();
            return fail(to_bridge(PairFailure::NotThisAccountsBackup));
        }
    }
    // Keys and clients are fetched while the pairing is still in the slot: a failure in any of
    // these steps returns with the pairing in place, and the release can be asked again.
    auto account_key = QV_TRY(sync.keys().account_key(auth));
    if (!account_key) return fail(to_bridge(PairFailure::NotSetUpForBackup));
    auto device_key = QV_TRY(auth::load_device_key(auth.keychain(), *account));
    if (!device_key) return fail(to_bridge(PairFailure::NotSetUpForBackup));

    auto attempt_client = QV_TRY(pair_client(auth, sync, api_base)).with_timeout(kReleaseDeadline);
    auto plain = QV_TRY(relay::client_with_margin(auth, api_base, 0)).with_timeout(kReleaseDeadline);

    // The gate comes before the slot lock, and the slot lock before the attempts lock. Keep this
    // order: pair_accept too takes the gate only after letting go of the slot, and the reverse
    // order could deadlock.
    auto gate = sync.hold_drive_gate();
    std::uint64_t noted = 0;
    std::optional<Pairing> taken;
    {
        PairingLock slot_lock = sync.pairing().lock_slot();
        PairingLock attempts_lock = sync.pairing().lock_attempts();
        // Read under the same locks as the taking, so that the number noted belongs to the moment
        // the pairing left the slot.
        noted = sync.pairing().attempts().holder;
        auto& slot = sync.pairing().slot();
        // The exchange leaves the slot truly empty. A plain move would leave it filled with a
        // moved-from pairing, and the test for an empty slot after a failure would not hold.
        if (slot && std::holds_alternative<AuthorizingPairing>(slot->side)) taken = std::exchange(slot, std::nullopt);
    }
    if (!taken) return fail(to_bridge(PairFailure::Cancelled));
    auto& pairing = std::get<AuthorizingPairing>(taken->side);

    auto released = release_through(notebook, pairing, plain, attempt_client, *account_key, *device_key, *account, now);
    // Without an engine no retry can succeed, so the session is cancelled rather than put back.
    if (!released) {
        taken->cancel_at(plain);
        return fail(to_bridge(PairFailure::NotSetUpForBackup));
    }
    // On success the pairing is not put back; it ends with this call and the slot stays empty.
    if (*released) {
        sync.notices().set_due();
        PairProgressDto progress;
        progress.phase = phase::kReleased;
        progress.label = pairing.label;
        progress.expires_at_ms = pairing.expires_at_ms;
        return progress;
    }
    const recovery::PairReleaseError& failure = released->error();
    // A failure on the sync side ends the pairing for good. When the notebook is not the account's
    // backup, the page gets that particular reason; other sync failures become one general answer.
    if (const auto* refused_sync = failure.get_if<recovery::PairReleaseError::Sync>()) {
        taken->cancel_at(plain);
        if (const auto* refusal = refused_sync->error.get_if<quorvane_sync::SyncError::NotBackupAccount>())
            return fail(to_bridge(of_refusal(refusal->refusal)));
        return fail(to_bridge(PairFailure::CouldNotFinish));
    }
    // Relies on the error having just the two kinds, Sync and Pairing: the pointer is used
    // unchecked, so a third kind would need its own branch above.
    const PairError& pair_error = failure.get_if<recovery::PairReleaseError::Pairing>()->error;
    {
        PairingLock slot_lock = sync.pairing().lock_slot();
        PairingLock attempts_lock = sync.pairing().lock_attempts();
        auto& slot = sync.pairing().slot();
        const PairAttempts& attempts = sync.pairing().attempts();
        // With 5 noted, the pairing goes back while refused_below and holder are both at most 5.
        // If either has reached 6, a cancel or a newer attempt came during the release, and
        // putting the old pairing back would revive it.
        if (!slot && noted >= attempts.refused_below && noted >= attempts.holder) {
            // Nothing newer came and nothing was cancelled: the same release
            // may be asked again (a joiner that has not confirmed yet).
            slot = std::move(taken);
            // The slot is filled before pair_failed is handed it. The error lives in the release's
            // result, so moving the pairing does not disturb it.
            return fail(pair_failed(slot, pair_error));
        }
    }
    // The pairing can no longer return to the slot, so its session is ended at the relay too
    // instead of being left open.
    taken->cancel_at(plain);
    return fail(to_bridge(PairFailure::Cancelled));
}

}  // namespace quorvane::sync_client
