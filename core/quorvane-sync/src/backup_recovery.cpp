/*
 * Replaces the recovery wrap of the keyset held by the relay. rewrap_recovery fetches the keyset
 * through keyset_opening_to, which proves that this device's wrap opens to the caller's account
 * key, then makes a new recovery code and puts the changed keyset back on condition of the
 * generation it fetched. A generation conflict starts the round again from a fresh fetch, while
 * any other failure ends it unless the put proves to have landed.
 */
#include "quorvane_sync/backup_recovery.hpp"

#include <array>

#include "quorvane_sync/crypto/secret_bytes.hpp"
#include "quorvane_sync/crypto/seal.hpp"
#include "quorvane_sync/domain_labels.hpp"

namespace quorvane_sync::backup::recovery {

namespace {

using quorvane_support::fail;
using relay::DriveError;
using relay::RelayError;

DriveError recovery_key_mismatch() {
    return DriveError(SyncError(SyncError::NotBackupAccount{BackupRefusal::KeyMismatch}));
}

// The entropy of one attempt: each attempt number makes a different code
// from the same caller entropy.
crypto::Key recovery_attempt_entropy(std::span<const std::uint8_t, 32> entropy, int attempt) {
    std::array<std::uint8_t, labels::kRecoveryAttemptWidth + 1> info{};
    std::copy(labels::kRecoveryAttempt.begin(), labels::kRecoveryAttempt.end(), info.begin());
    // The last byte is the only one that differs between attempts, so attempts 0 and 1 share the
    // label but derive unrelated entropy.
    info.back() = static_cast<std::uint8_t>(attempt);
    return crypto::hkdf32(entropy, {}, info);
}

// After a put whose answer was lost: whether the relay now holds exactly the
// keyset that was put, new recovery wrap and generation included. Any
// failure to tell is a no.
bool recovery_put_landed(const relay::SyncRelay& relay, const relay::SealedKeyset& put) {
    auto fetched = relay.fetch_keyset();
    if (!fetched || !*fetched) return false;
    return (*fetched)->generation == put.generation &&
           crypto::equal_in_constant_time((*fetched)->body, put.body);
}

// These kinds leave it open whether the relay stored the put, so the caller has to fetch and
// compare before it treats the put as failed.
bool recovery_answer_lost(const RelayError& error) {
    return error.kind == RelayError::Kind::Transport || error.kind == RelayError::Kind::Unavailable;
}

}  // namespace

// An absent keyset, a wrap that does not open and a wrap that opens to another key all give
// KeyMismatch. The generation returned beside the keyset is the relay's own figure, which the
// later put must name.
DriveResult<OpenedKeyset> keyset_opening_to(const relay::SyncRelay& relay, const DeviceId& device,
                                            const DeviceKey& device_key, const AccountKey& account_key) {
    auto fetched = relay.fetch_keyset();
    if (!fetched) return fail(DriveError(std::move(fetched).error()));
    if (!*fetched) return fail(recovery_key_mismatch());
    auto keyset = crypto::keyset::Keyset::decode((*fetched)->body);
    if (!keyset) return fail(DriveError(std::move(keyset).error()));
    {
        // The opened copy is wiped when it leaves this scope.
        const auto opened = keyset->open_with_device(device, device_key);
        if (!opened || !(*opened == account_key)) return fail(recovery_key_mismatch());
    }
    return OpenedKeyset{std::move(*keyset), (*fetched)->generation};
}

DriveResult<Replaced> rewrap_recovery(const relay::SyncRelay& relay, const DeviceId& device,
                                      const AccountId& account, const AccountKey& account_key,
                                      const DeviceKey& device_key, std::span<const std::uint8_t, 32> entropy,
                                      std::vector<std::vector<std::uint8_t>>& attempts) {
    std::vector<std::vector<std::uint8_t>> wraps_before;
    std::optional<RelayError> last_conflict;
    for (int attempt = 0; attempt < kRewrapAttempts; ++attempt) {
        auto opened = QV_TRY(keyset_opening_to(relay, device, device_key, account_key));
        wraps_before.push_back(opened.keyset.recovery_wrap);
        // Checked before a new code is made, so at the limit this round adds nothing to attempts
        // and puts nothing.
        if (opened.keyset.generation >= kGenerationLimit)
            return fail(DriveError(RelayError::malformed("the keyset's generation is at its limit")));

        const crypto::Key seed = recovery_attempt_entropy(entropy, attempt);
        crypto::recovery::RecoveryCode code =
            opened.keyset.regenerate_recovery(account, account_key, seed.bytes());
        // Recorded before the put, so the caller has the wrap even when the put fails or its
        // answer is lost.
        attempts.push_back(opened.keyset.recovery_wrap);

        const relay::SealedKeyset sealed{opened.keyset.generation, opened.keyset.encode()};
        auto put = relay.put_keyset(sealed, opened.generation);
        if (put || (recovery_answer_lost(put.error()) && recovery_put_landed(relay, sealed))) {
            return Replaced{std::move(opened.keyset.recovery_wrap), std::move(wraps_before), std::move(code)};
        }
        // Only a conflict is worth another round, because the next fetch sees the keyset that won.
        if (put.error().kind != RelayError::Kind::GenerationConflict) return fail(DriveError(std::move(put).error()));
        last_conflict = std::move(put).error();
    }
    // Reached only after every round ended in a conflict, so last_conflict is set as long as
    // kRewrapAttempts is at least 1.
    return fail(DriveError(std::move(*last_conflict)));
}

}  // namespace quorvane_sync::backup::recovery
