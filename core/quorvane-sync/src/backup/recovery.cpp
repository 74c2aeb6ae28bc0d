/*
 * Replaces an account's recovery wrap on the relay and hands the account key to a paired device.
 * Both first go through keyset_opening_to, which proves that the relay's keyset opens with this
 * device's key to the caller's account key. Both also start from an admitted session and talk to
 * the relay through a fence on it. What is written to the notes afterwards never changes the
 * answer, since by then the relay or the other device has already acted.
 */
#include "quorvane_sync/backup/recovery.hpp"

#include <array>

#include "quorvane_sync/backup/admission.hpp"
#include "backup/fence.hpp"
#include "quorvane_sync/crypto/secret_bytes.hpp"
#include "quorvane_sync/crypto/seal.hpp"
#include "domain_labels.hpp"

namespace quorvane_sync::backup::recovery {

namespace {

using quorvane_support::fail;
using relay::DriveError;
using relay::RelayError;

// One refusal for a missing keyset, a keyset this device cannot open and one that holds another
// account key, so callers cannot tell the three apart.
DriveError recovery_key_mismatch() {
    return DriveError(SyncError(SyncError::NotBackupAccount{BackupRefusal::KeyMismatch}));
}

// The entropy of one attempt: each attempt number makes a different code
// from the same caller entropy.
crypto::Key recovery_attempt_entropy(std::span<const std::uint8_t, 32> entropy, int attempt) {
    // The label fills the front and the attempt number takes the last byte, so attempts 0 and 1
    // differ in that byte alone and still derive different keys.
    std::array<std::uint8_t, labels::kRecoveryAttemptWidth + 1> info{};
    std::copy(labels::kRecoveryAttempt.begin(), labels::kRecoveryAttempt.end(), info.begin());
    info.back() = static_cast<std::uint8_t>(attempt);
    return crypto::hkdf32(entropy, {}, info);
}

// After a put whose answer was lost: whether the relay now holds exactly the
// keyset that was put, new recovery wrap and generation included. Any
// failure to tell is a no.
bool recovery_put_landed(const relay::SyncRelay& relay, const relay::SealedKeyset& put) {
    auto fetched = relay.fetch_keyset();
    if (!fetched || !*fetched) return false;
    // The generation by itself proves nothing, as another device's put may carry the same number;
    // the sealed body has to match as well.
    return (*fetched)->generation == put.generation &&
           crypto::equal_in_constant_time((*fetched)->body, put.body);
}

// These two kinds leave open whether the put was stored. Any other kind is taken as the relay's
// answer.
bool recovery_answer_lost(const RelayError& error) {
    return error.kind == RelayError::Kind::Transport || error.kind == RelayError::Kind::Unavailable;
}

// A local error goes to the Sync side, everything else to the Pairing side. The last branch has no
// pairing form of its own and keeps only its message, as a malformed relay answer.
PairReleaseError release_failure(DriveError error) {
    using Pairing = PairReleaseError::Pairing;
    return std::visit(
        [](auto&& detail) -> PairReleaseError {
            using D = std::decay_t<decltype(detail)>;
            if constexpr (std::is_same_v<D, DriveError::Local>) {
                return PairReleaseError{PairReleaseError::Sync{std::move(detail.error)}};
            } else if constexpr (std::is_same_v<D, DriveError::Relay>) {
                return PairReleaseError{Pairing{pairing::PairError::from_relay(std::move(detail.error))}};
            } else if constexpr (std::is_same_v<D, DriveError::Crypto>) {
                return PairReleaseError{Pairing{pairing::PairError::from_crypto(detail.error)}};
            } else {
                return PairReleaseError{Pairing{pairing::PairError::from_relay(RelayError::malformed(detail.error.message()))}};
            }
        },
        std::move(error.detail));
}

}  // namespace

std::string PairReleaseError::message() const {
    if (const auto* sync = get_if<Sync>()) return sync->error.message();
    return std::get<Pairing>(detail).error.message();
}

DriveResult<OpenedKeyset> keyset_opening_to(const relay::SyncRelay& relay, const DeviceId& device,
                                            const DeviceKey& device_key, const AccountKey& account_key) {
    auto fetched = QV_TRY(relay.fetch_keyset());
    if (!fetched) return fail(recovery_key_mismatch());
    auto keyset = QV_TRY(crypto::keyset::Keyset::decode(fetched->body));
    {
        // The opened copy is wiped when it leaves this scope.
        const auto opened = keyset.open_with_device(device, device_key);
        if (!opened || !(*opened == account_key)) return fail(recovery_key_mismatch());
    }
    // The generation beside the keyset is the one the relay gave with the record. rewrap_recovery
    // names it as the expected one in its put, while the keyset's own generation goes out as the
    // new one.
    return OpenedKeyset{std::move(keyset), fetched->generation};
}

// Each turn fetches and proves the keyset anew, because a generation conflict means that the copy
// just worked on is out of date. `attempts` belongs to the caller and stays filled on failure, so
// it still names each wrap that was about to be put.
DriveResult<Replaced> rewrap_recovery(const relay::SyncRelay& relay, const DeviceId& device,
                                      const AccountId& account, const AccountKey& account_key,
                                      const DeviceKey& device_key, std::span<const std::uint8_t, 32> entropy,
                                      std::vector<std::vector<std::uint8_t>>& attempts) {
    std::vector<std::vector<std::uint8_t>> wraps_before;
    std::optional<RelayError> last_conflict;
    for (int attempt = 0; attempt < kRewrapAttempts; ++attempt) {
        auto opened = QV_TRY(keyset_opening_to(relay, device, device_key, account_key));
        // Copied before regenerate_recovery overwrites it; the list gains the wrap found on the
        // relay at each turn.
        wraps_before.push_back(opened.keyset.recovery_wrap);
        if (opened.keyset.generation >= kGenerationLimit)
            return fail(DriveError(RelayError::malformed("the keyset's generation is at its limit")));

        const crypto::Key seed = recovery_attempt_entropy(entropy, attempt);
        crypto::recovery::RecoveryCode code =
            opened.keyset.regenerate_recovery(account, account_key, seed.bytes());
        // Noted before the put, since a put that reports a failure may have been stored all the
        // same.
        attempts.push_back(opened.keyset.recovery_wrap);

        const relay::SealedKeyset sealed{opened.keyset.generation, opened.keyset.encode()};
        auto put = relay.put_keyset(sealed, opened.generation);
        // A put that ends in Transport is read back: if the relay holds this very generation and
        // body, it counts as stored. If not, the error is returned below, as only a conflict leads
        // to another turn.
        if (put || (recovery_answer_lost(put.error()) && recovery_put_landed(relay, sealed))) {
            return Replaced{std::move(opened.keyset.recovery_wrap), std::move(wraps_before), std::move(code)};
        }
        if (put.error().kind != RelayError::Kind::GenerationConflict) return fail(std::move(put).error());
        last_conflict = std::move(put).error();
    }
    // Reached only when every turn ended in a conflict, so the optional is filled as long as
    // kRewrapAttempts is at least 1.
    return fail(std::move(*last_conflict));
}

DriveResult<crypto::recovery::RecoveryCode> regenerate_recovery(
    const SyncContext& context, quorvane_storage::Connection& conn, const relay::SyncRelay& relay,
    AccountNotes& notes, const AccountId& account, const AccountKey& account_key, const DeviceKey& device_key,
    std::span<const std::uint8_t, 32> entropy) {
    auto session = QV_TRY(admitted_for(conn, *context.cell, account));

    std::vector<std::vector<std::uint8_t>> attempts;
    auto replaced = fence::fenced(relay, context.cell, session, [&](const fence::FencedRelay& fenced) {
        return rewrap_recovery(fenced, context.device, account, account_key, device_key, entropy, attempts);
    });
    // The attempted wraps are noted even now, because one of them may have reached the relay. The
    // caller gets the relay's error, whatever became of the note.
    if (!replaced) {
        (void)notes.saw_own_recovery(conn, account, attempts);
        return fail(std::move(replaced).error());
    }

    // From here the new code is the only one that opens the account: nothing
    // below may turn the stored replacement into a failure.
    // The replaced wraps first and this device's own last, the stored one at
    // the very end: the seen list never trims away the newest.
    std::vector<std::vector<std::uint8_t>> own = replaced->wraps_before;
    // With one conflict, wraps A and B found and X and Y tried, the list reads A, B, X, Y, and Y
    // is the stored one.
    own.insert(own.end(), attempts.begin(), attempts.end());
    (void)notes.saw_own_recovery(conn, account, own);
    notes.keep_newest_recovery(conn, account, account_key, *replaced);
    (void)fence::fenced(relay, context.cell, session, [&](const fence::FencedRelay& fenced) {
        return notes.replaced_event(fenced, conn, account, account_key, replaced->recovery_wrap);
    });
    // The code is returned even if the notes or the event failed: it is needed to open the wrap
    // that is now stored.
    return std::move(replaced->code);
}

quorvane_support::Result<void, PairReleaseError> release_pairing(const SyncContext& context,
                                                                 quorvane_storage::Connection& conn,
                                                                 AccountNotes& notes, const PairRelease& request) {
    auto session = admitted_for(conn, *context.cell, request.account);
    if (!session) return fail(PairReleaseError{PairReleaseError::Sync{std::move(session).error()}});

    auto proven = fence::fenced(request.relay, context.cell, *session,
                                [&](const fence::FencedRelay& fenced) -> DriveResult<void> {
                                    QV_TRY(keyset_opening_to(fenced, context.device, request.device_key,
                                                             request.account_key));
                                    // Asked after the proof, because fetching the keyset takes
                                    // time in which the session may change, and the release below
                                    // does not run through the fence.
                                    if (!fenced.pass()) return fail(DriveError(RelayError::of(RelayError::Kind::Unauthorized)));
                                    return {};
                                });
    if (!proven) return fail(release_failure(std::move(proven).error()));

    auto released = request.pairing.release(request.pair_relay, request.account_key, request.account, request.now_ms);
    if (!released) return fail(PairReleaseError{PairReleaseError::Pairing{std::move(released).error()}});
    (void)notes.note_release(conn, request.account, request.pairing.session().session_id, request.now_ms);
    // A failed note is not reported: the account key has already been released, and an error would
    // tell the caller otherwise.
    return {};
}

}  // namespace quorvane_sync::backup::recovery
