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
#include <memory>
#include <string>
#include <variant>
#include <optional>
#include <span>
#include <vector>

#include "quorvane_storage/sqlite.hpp"
#include "quorvane_support/result.hpp"
#include "quorvane_sync/account/session.hpp"
#include "quorvane_sync/crypto/keyset.hpp"
#include "quorvane_sync/crypto/recovery.hpp"
#include "quorvane_sync/identity.hpp"
#include "quorvane_sync/crypto/key_material.hpp"
#include "quorvane_sync/wire/drive_error.hpp"
#include "quorvane_sync/wire/sync_relay.hpp"
#include "quorvane_sync/pairing/handover.hpp"
#include "quorvane_sync/sync_error.hpp"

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

// What a device running these operations is: its sync identity and the cell
// through which the host says who is signed in.
struct SyncContext {
    DeviceId device;
    std::shared_ptr<SessionCell> cell;
};

// The account notices' records that a replacement and a release leave behind
// (kept in the notebook's notice tables). Only `saw_own_recovery`'s and
// `note_release`'s results are looked at by nobody: every failure here is the
// bookkeeping's own and never undoes a stored replacement or release.
class AccountNotes {
public:
    virtual ~AccountNotes() = default;
    // These recovery wraps are this device's own: no notice of a replaced
    // code for them here.
    virtual quorvane_support::Result<void, SyncError> saw_own_recovery(
        quorvane_storage::Connection& conn, const AccountId& account,
        std::span<const std::vector<std::uint8_t>> wraps) = 0;
    // The kept newest-recovery record follows the replacement; when it cannot
    // be stored it is forgotten instead.
    virtual void keep_newest_recovery(quorvane_storage::Connection& conn, const AccountId& account,
                                      const AccountKey& account_key, const Replaced& replaced) = 0;
    // Records the recovery-replaced account event as owed, then posts it
    // through `relay` (the fence).
    virtual DriveResult<void> replaced_event(const relay::SyncRelay& relay, quorvane_storage::Connection& conn,
                                             const AccountId& account, const AccountKey& account_key,
                                             std::span<const std::uint8_t> recovery_wrap) = 0;
    virtual quorvane_support::Result<void, SyncError> note_release(quorvane_storage::Connection& conn,
                                                                   const AccountId& account,
                                                                   const relay::PairSessionId& session,
                                                                   std::int64_t at_ms) = 0;
};

// A new recovery code for the signed-in account: admitted for `account`
// (SessionUnknown, SignedOut, OtherAccount before any relay call), the rewrap
// as one fenced step, then the bookkeeping and the replaced event (a second
// fenced step) whose failures never fail the call.
DriveResult<crypto::recovery::RecoveryCode> regenerate_recovery(
    const SyncContext& context, quorvane_storage::Connection& conn, const relay::SyncRelay& relay,
    AccountNotes& notes, const AccountId& account, const AccountKey& account_key, const DeviceKey& device_key,
    std::span<const std::uint8_t, 32> entropy);

struct PairReleaseError {
    struct Sync {
        SyncError error;
    };
    struct Pairing {
        pairing::PairError error;
    };
    std::variant<Sync, Pairing> detail;

    template <class T>
    const T* get_if() const noexcept { return std::get_if<T>(&detail); }
    std::string message() const;
};

struct PairRelease {
    pairing::Authorizing& pairing;
    const relay::SyncRelay& relay;
    const relay::PairRelay& pair_relay;
    const AccountKey& account_key;
    const DeviceKey& device_key;
    const AccountId& account;
    std::int64_t now_ms = 0;
};

// On the authorizing device: admitted for the pairing's account, the relay's
// keyset proven to be this account's through the fence (and the fence asked
// once more), and only then the account key sealed for the joining device.
// The release is recorded for the notices; that record's failure is dropped.
quorvane_support::Result<void, PairReleaseError> release_pairing(const SyncContext& context,
                                                                 quorvane_storage::Connection& conn,
                                                                 AccountNotes& notes, const PairRelease& request);

}  // namespace quorvane_sync::backup::recovery
