/*
 * Connects the engine's note hooks to the notice functions and to the stored record of the newest
 * recovery wrap. Three of the four hooks are best effort: they swallow failures, so a lost note
 * does not fail the work that caused it. Only the release note passes its error on.
 */
#include "quorvane_sync/backup/account_notes.hpp"

#include "quorvane_sync/backup/events.hpp"
#include "quorvane_sync/backup/newest_recovery.hpp"
#include "quorvane_sync/backup/notices.hpp"

namespace quorvane_sync::backup::notices {

quorvane_support::Result<void, SyncError> EngineNotes::saw_own_recovery(
    quorvane_storage::Connection& conn, const AccountId& account, std::span<const std::vector<std::uint8_t>> wraps) {
    // The called function returns nothing, so the success below says only that the attempt was
    // made.
    notices::saw_own_recovery(conn, account, wraps);
    return {};
}

void EngineNotes::keep_newest_recovery(quorvane_storage::Connection& conn, const AccountId& account,
                                       const AccountKey& account_key, const recovery::Replaced& replaced) {
    // An absent, unreadable or unopenable record comes back empty, and the new record is then
    // built without an earlier one.
    const auto kept = newest_recovery::kept_newest_recovery(conn, account_key, account.text());
    const auto record = crypto::newest_recovery::after_replace(kept ? &*kept : nullptr, replaced.recovery_wrap,
                                                               replaced.wraps_before);
    // A record that could not be stored must not stand in for the new one.
    if (!newest_recovery::keep_newest_recovery(conn, account_key, account.text(), record))
        (void)newest_recovery::forget_newest_recovery(conn, account.text());
}

recovery::DriveResult<void> EngineNotes::replaced_event(const relay::SyncRelay& relay,
                                                        quorvane_storage::Connection& conn, const AccountId& account,
                                                        const AccountKey& account_key,
                                                        std::span<const std::uint8_t> recovery_wrap) {
    // Takes the physical part of the clock's last value, so no new clock reading is made for the
    // event.
    const auto now_ms = static_cast<std::int64_t>(physical_of(engine_.clock().last()));
    notices::replaced_event(engine_, conn, relay, account, account_key, recovery_wrap, now_ms);
    return {};
}

quorvane_support::Result<void, SyncError> EngineNotes::note_release(quorvane_storage::Connection& conn,
                                                                    const AccountId& account,
                                                                    const relay::PairSessionId& session,
                                                                    std::int64_t at_ms) {
    return notices::note_release(conn, account, session, at_ms);
}

}  // namespace quorvane_sync::backup::notices
