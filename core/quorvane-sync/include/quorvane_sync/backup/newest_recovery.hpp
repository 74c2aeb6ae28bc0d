// Per account, the sealed record of the newest recovery wrap this device
// wrote (and the earlier ones it replaced), and putting that wrap back when
// the relay's keyset fell back to one of the earlier ones, as a stale keyset
// written back by a slower device would leave it. The notebook file alone
// never gives the wraps away: the record is sealed with the account key.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "quorvane_storage/sqlite.hpp"
#include "quorvane_support/result.hpp"
#include "quorvane_sync/account/session.hpp"
#include "quorvane_sync/crypto/newest_recovery.hpp"
#include "quorvane_sync/identity.hpp"
#include "quorvane_sync/crypto/key_material.hpp"
#include "quorvane_sync/wire/drive_error.hpp"
#include "quorvane_sync/wire/sync_relay.hpp"
#include "quorvane_sync/sync_error.hpp"

namespace quorvane_sync::backup::newest_recovery {

using crypto::newest_recovery::NewestRecovery;

template <class T>
using DriveResult = quorvane_support::Result<T, relay::DriveError>;

inline constexpr int kPutBackAttempts = 3;

enum class PutBackOutcome {
    NothingKept,   // no record for the account
    AlreadyThere,  // the keyset carries the kept newest wrap
    NotKnown,      // the keyset carries a wrap this device never knew: left alone
    PutBack,       // the keyset carried an earlier wrap; the newest is back
    Forgotten,     // the record did not open and was deleted
};

// The stored bytes; none without a row or the table.
SyncResult<std::optional<std::vector<std::uint8_t>>> sealed_newest_recovery(quorvane_storage::Connection& conn,
                                                                            std::string_view account);
SyncResult<void> keep_newest_recovery(quorvane_storage::Connection& conn, const AccountKey& key,
                                      std::string_view account, const NewestRecovery& record);
// None for anything that cannot be read or opened.
std::optional<NewestRecovery> kept_newest_recovery(quorvane_storage::Connection& conn, const AccountKey& key,
                                                   std::string_view account);
SyncResult<void> forget_newest_recovery(quorvane_storage::Connection& conn, std::string_view account);

struct ThisDevice {
    std::shared_ptr<SessionCell> cell;
    DeviceId device;
};

// Admitted for `account`, then through the session fence: the relay's keyset
// proven to be this account's, compared with the kept record, and the newest
// wrap put back only when the keyset demonstrably fell back to an earlier one
// (with the fetched generation expected; a GenerationConflict retries, three
// attempts in all). A fence that tripped turns any outcome into its refusal.
DriveResult<PutBackOutcome> put_back_recovery(const ThisDevice& self, quorvane_storage::Connection& conn,
                                              const relay::SyncRelay& relay, const AccountId& account,
                                              const AccountKey& account_key, const DeviceKey& device_key);

}  // namespace quorvane_sync::backup::newest_recovery
