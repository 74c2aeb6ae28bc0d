// The notice bookkeeping that recovery-code regeneration and pairing release
// leave behind, on the notebook's notice tables: this device's own recovery
// wraps seen, the newest recovery record kept, the recovery-replaced event
// owed and posted, the release noted for its release group.
//
//   notices::EngineNotes notes(engine);
//   recovery::regenerate_recovery(context, conn, relay, notes, ...);
#pragma once

#include "quorvane_sync/backup/recovery.hpp"
#include "quorvane_sync/engine/engine.hpp"

namespace quorvane_sync::backup::notices {

class EngineNotes final : public recovery::AccountNotes {
public:
    // The engine (borrowed) gives the events' time (the physical part of its
    // clock) and holds the flag that stops posting to a relay without events.
    explicit EngineNotes(engine::Engine& engine) : engine_(engine) {}

    quorvane_support::Result<void, SyncError> saw_own_recovery(
        quorvane_storage::Connection& conn, const AccountId& account,
        std::span<const std::vector<std::uint8_t>> wraps) override;
    void keep_newest_recovery(quorvane_storage::Connection& conn, const AccountId& account,
                              const AccountKey& account_key, const recovery::Replaced& replaced) override;
    recovery::DriveResult<void> replaced_event(const relay::SyncRelay& relay, quorvane_storage::Connection& conn,
                                               const AccountId& account, const AccountKey& account_key,
                                               std::span<const std::uint8_t> recovery_wrap) override;
    quorvane_support::Result<void, SyncError> note_release(quorvane_storage::Connection& conn,
                                                           const AccountId& account,
                                                           const relay::PairSessionId& session,
                                                           std::int64_t at_ms) override;

private:
    engine::Engine& engine_;
};

}  // namespace quorvane_sync::backup::notices
