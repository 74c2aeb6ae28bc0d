/*
 * Keeps a sealed record of an account's newest recovery wrap and restores that wrap when the
 * relay's keyset has fallen back to an earlier one. Restoring needs an admitted session and runs
 * behind the session fence. Each attempt reads the keyset afresh, compares its wrap with the
 * record, and writes only if the wrap is a known earlier one. A record that no longer opens is
 * dropped afterwards.
 */
#include "quorvane_sync/backup/newest_recovery.hpp"

#include <algorithm>

#include "quorvane_storage/sync/backup_newest_recovery_rows.hpp"
#include "quorvane_sync/backup/admission.hpp"
#include "backup/fence.hpp"
#include "quorvane_sync/backup/recovery.hpp"

namespace quorvane_sync::backup::newest_recovery {

namespace rows = quorvane_storage::backup_newest_recovery_rows;
using quorvane_support::fail;
using relay::DriveError;
using relay::RelayError;

namespace {

bool same_wrap(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) { return std::ranges::equal(a, b); }

DriveResult<PutBackOutcome> put_back_attempts(const fence::FencedRelay& fenced, const ThisDevice& self,
                                              const AccountId& account, const AccountKey& account_key,
                                              const DeviceKey& device_key, std::span<const std::uint8_t> sealed) {
    // Leaving the loop normally means that every attempt ended in a conflict, so the value is set
    // when it is read at the end. This relies on kPutBackAttempts being at least 1.
    std::optional<RelayError> conflict;
    for (int attempt = 0; attempt < kPutBackAttempts; ++attempt) {
        // Fetched again on each attempt, because a conflict means the keyset has changed since it
        // was read.
        auto opened = QV_TRY(recovery::keyset_opening_to(fenced, self.device, device_key, account_key));
        auto record = crypto::newest_recovery::open_newest_recovery(account_key, account.text(), sealed);
        if (!record) return PutBackOutcome::Forgotten;
        auto& keyset = opened.keyset;
        if (same_wrap(keyset.recovery_wrap, record->newest)) return PutBackOutcome::AlreadyThere;
        const bool earlier = std::ranges::any_of(
            record->earlier, [&](const std::vector<std::uint8_t>& wrap) { return same_wrap(wrap, keyset.recovery_wrap); });
        // A wrap that is neither the newest nor a recorded earlier one may come from a replacement
        // this device has not seen, so it is not overwritten.
        if (!earlier) return PutBackOutcome::NotKnown;
        // Has to come before the increment, which would otherwise go past the limit.
        if (keyset.generation >= recovery::kGenerationLimit)
            return fail(DriveError(RelayError::malformed("the keyset's generation is at its limit")));
        keyset.recovery_wrap = record->newest;
        keyset.generation += 1;
        const relay::SealedKeyset put{keyset.generation, keyset.encode()};
        if (!fenced.pass()) return fail(DriveError(RelayError::of(RelayError::Kind::Unauthorized)));
        // The keyset goes up by one generation, say from 7 to 8, while opened.generation tells the
        // relay which one it is meant to replace.
        auto stored = fenced.put_keyset(put, opened.generation);
        if (stored) return PutBackOutcome::PutBack;
        // Only a conflict is worth another attempt; other errors end the work at once.
        if (stored.error().kind != RelayError::Kind::GenerationConflict) return fail(std::move(stored).error());
        conflict = std::move(stored).error();
    }
    return fail(std::move(*conflict));
}

}  // namespace

SyncResult<std::optional<std::vector<std::uint8_t>>> sealed_newest_recovery(quorvane_storage::Connection& conn,
                                                                            std::string_view account) {
    return QV_TRY(rows::get(conn, account));
}

SyncResult<void> keep_newest_recovery(quorvane_storage::Connection& conn, const AccountKey& key,
                                      std::string_view account, const NewestRecovery& record) {
    QV_TRY_VOID(rows::put(conn, account, crypto::newest_recovery::seal_newest_recovery(key, account, record)));
    return {};
}

// A failed read, a missing row and a record that does not open all give nothing, so callers cannot
// tell them apart.
std::optional<NewestRecovery> kept_newest_recovery(quorvane_storage::Connection& conn, const AccountKey& key,
                                                   std::string_view account) {
    auto sealed = rows::get(conn, account);
    if (!sealed || !*sealed) return std::nullopt;
    auto opened = crypto::newest_recovery::open_newest_recovery(key, account, **sealed);
    if (!opened) return std::nullopt;
    return std::move(opened).value();
}

SyncResult<void> forget_newest_recovery(quorvane_storage::Connection& conn, std::string_view account) {
    QV_TRY_VOID(rows::forget(conn, account));
    return {};
}

DriveResult<PutBackOutcome> put_back_recovery(const ThisDevice& self, quorvane_storage::Connection& conn,
                                              const relay::SyncRelay& relay, const AccountId& account,
                                              const AccountKey& account_key, const DeviceKey& device_key) {
    // The session admitted here is the one the fence compares against, so a change of holder
    // between admission and a relay call is caught.
    auto session = QV_TRY(admitted_for(conn, *self.cell, account));
    auto sealed = QV_TRY(sealed_newest_recovery(conn, account.text()));
    if (!sealed) return PutBackOutcome::NothingKept;

    auto outcome = fence::fenced(relay, self.cell, session, [&](const fence::FencedRelay& fenced) {
        return put_back_attempts(fenced, self, account, account_key, device_key, *sealed);
    });
    // If the fence recorded a refusal, the outcome is an error even when the work returned
    // Forgotten, and the row is kept.
    if (outcome && *outcome == PutBackOutcome::Forgotten) {
        QV_TRY_VOID(forget_newest_recovery(conn, account.text()));
    }
    return outcome;
}

}  // namespace quorvane_sync::backup::newest_recovery
