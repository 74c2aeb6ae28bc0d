// The account-level operations that change or hand out the account key's
// protection: proving that the relay's keyset is this account's, replacing
// its recovery wrap with a new code, and releasing a pairing to a joining
// device. None may act for another account or on a keyset this device cannot
// vouch for.
//
// Every relay call goes through the session fence: a sign-out or account
// switch during the work ends it as that refusal, whatever it returned.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "quorvane_storage/sqlite.hpp"
#include "quorvane_support/result.hpp"
#include "quorvane_sync/backup_session.hpp"
#include "quorvane_sync/crypto/keyset.hpp"
#include "quorvane_sync/crypto/recovery.hpp"
#include "quorvane_sync/identity.hpp"
#include "quorvane_sync/key_material.hpp"
#include "quorvane_sync/relay/drive_error.hpp"
#include "quorvane_sync/relay/sync_relay.hpp"

namespace quorvane_sync::backup::recovery {

template <class T>
using DriveResult = quorvane_support::Result<T, relay::DriveError>;

// A rewrap that stops at this generation: the next put could not be told
// from the last.
inline constexpr std::uint64_t kGenerationLimit = 9'223'372'036'854'775'807ULL;
inline constexpr int kRewrapAttempts = 3;

struct OpenedKeyset {
    crypto::keyset::Keyset keyset;
    std::uint64_t generation = 0;  // as the relay reported it
};

// The relay's keyset, proven to open with this device's wrap to exactly
// `account_key`. No keyset, a wrap that does not open or that opens to
// another key: NotBackupAccount(KeyMismatch). A body that does not decode:
// Crypto. A relay failure: Relay.
DriveResult<OpenedKeyset> keyset_opening_to(const relay::SyncRelay& relay, const DeviceId& device,
                                            const DeviceKey& device_key, const AccountKey& account_key);

struct Replaced {
    std::vector<std::uint8_t> recovery_wrap;               // the one now stored
    std::vector<std::vector<std::uint8_t>> wraps_before;   // at each attempt's start
    crypto::recovery::RecoveryCode code;
};

// Replaces the keyset's recovery wrap with one of a new code, up to three
// times against concurrent keyset changes (GenerationConflict). Each
// attempt's new wrap is appended to `attempts`, stored or not. A put whose
// answer was lost (Transport, Unavailable) is settled by reading the keyset
// back: when it holds this attempt's wrap, the attempt landed and its code is
// returned, since no other code opens the account any more.
DriveResult<Replaced> rewrap_recovery(const relay::SyncRelay& relay, const DeviceId& device,
                                      const AccountId& account, const AccountKey& account_key,
                                      const DeviceKey& device_key, std::span<const std::uint8_t, 32> entropy,
                                      std::vector<std::vector<std::uint8_t>>& attempts);

}  // namespace quorvane_sync::backup::recovery
