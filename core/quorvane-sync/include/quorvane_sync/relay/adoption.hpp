// Adopting the relay's snapshot and the log after it into this notebook when
// this device has no cursor yet or the relay cut the log below it, and
// reading an account whole without changing the notebook.
//
// Before anything is written the relay is checked against what this device
// has already seen: an older snapshot, a log that ends below this device's
// position or below a delete it pushed, or another op at its cursor is a
// relay that lost data, and the notebook is marked relay-behind so later
// passes stop at admission.
#pragma once

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "quorvane_storage/domain.hpp"
#include "quorvane_storage/sqlite.hpp"
#include "quorvane_support/result.hpp"
#include "quorvane_sync/engine/engine.hpp"
#include "quorvane_sync/crypto/key_material.hpp"
#include "quorvane_sync/wire/drive_error.hpp"
#include "quorvane_sync/wire/records.hpp"
#include "quorvane_sync/relay/snapshot_download.hpp"
#include "quorvane_sync/wire/sync_relay.hpp"
#include "quorvane_sync/state.hpp"

namespace quorvane_sync::relay {

// One adoption attempt.
struct Adoption {
    struct NoSnapshot {};
    struct Adopted {
        engine::Bootstrapped bootstrapped;
    };
    struct LogMoved {};     // the relay cut the log below the snapshot meanwhile
    struct DeviceLost {};   // the relay does not know this device
    std::variant<NoSnapshot, Adopted, LogMoved, DeviceLost> answer;

    template <class T>
    bool is() const noexcept { return std::holds_alternative<T>(answer); }
    template <class T>
    const T* get_if() const noexcept { return std::get_if<T>(&answer); }
};

// What a bootstrap after a cut log came to.
struct BootstrapOutcome {
    std::optional<engine::Bootstrapped> adopted;
    // When not adopted: CursorGone for a log cut twice, UnknownDevice for a lost device.
    RelayError::Kind reason = RelayError::Kind::CursorGone;
};

quorvane_support::Result<Adoption, DriveError> adopt_once(engine::Engine& engine, quorvane_storage::Connection& conn,
                                                          const SyncRelay& relay, const AccountKey& key,
                                                          quorvane_storage::domain::Timestamp now,
                                                          std::uint32_t page);

// `adopt_once`, once more when the log moved; a relay found behind marks the
// notebook before the failure is answered.
quorvane_support::Result<Adoption, DriveError> adopt_snapshot_if_any(engine::Engine& engine,
                                                                     quorvane_storage::Connection& conn,
                                                                     const SyncRelay& relay, const AccountKey& key,
                                                                     quorvane_storage::domain::Timestamp now,
                                                                     std::uint32_t page);

// For a cursor the relay truncated: a relay without a snapshot to adopt then
// is behind this device.
quorvane_support::Result<BootstrapOutcome, DriveError> bootstrap(engine::Engine& engine,
                                                                 quorvane_storage::Connection& conn,
                                                                 const SyncRelay& relay, const AccountKey& key,
                                                                 quorvane_storage::domain::Timestamp now,
                                                                 std::uint32_t page);

// An account's snapshot and log, read without changing the notebook.
struct AccountRead {
    std::optional<snapshot::Snapshot> snapshot;
    std::vector<std::vector<Op>> pages;
    Cursor cursor;
    std::optional<crypto::envelope::Idem> last_op;

    struct Adopted {
        bool had_snapshot = false;
        engine::Bootstrapped bootstrapped;
    };
    // The read made this notebook's state (an empty snapshot when the account
    // has none), with its cursor and cursor op.
    quorvane_support::Result<Adopted, DriveError> adopt(engine::Engine& engine, quorvane_storage::Connection& conn,
                                                        quorvane_storage::domain::Timestamp now) const;
    // The account's state in memory: the snapshot with the pages merged; the
    // forget ops are not applied.
    State state() const;
};

// None when the relay does not know the device, or cut the log twice.
quorvane_support::Result<std::optional<AccountRead>, DriveError> read_account(const SyncRelay& relay,
                                                                              const AccountKey& key,
                                                                              const RelayDeviceId& device,
                                                                              std::uint32_t page);

}  // namespace quorvane_sync::relay
