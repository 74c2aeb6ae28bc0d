// Sync's keychain reads through the account state's read wrapper, which
// remembers a refused read and declines further reads of that kind until
// reads are re-armed, and re-arming them ("sync_read_keys_again").
#pragma once

#include <functional>
#include <optional>

#include <nlohmann/json.hpp>

#include "auth/auth_state.hpp"
#include "auth/key_slots.hpp"

namespace quorvane::sync_client {

using auth::AccountId;
using auth::AccountKey;
template <class T>
using SyncClientResult = quorvane_support::Result<T, error::BridgeError>;

// The account's key from its slot, read through the wrapper. An empty slot
// while moving the keys of earlier item names stands refused fails "the
// keychain refused this account's old key" (kind sync) instead of
// answering no key: the key may well be in those items.
SyncClientResult<std::optional<AccountKey>> read_slot_key(auth::AuthState& auth, const AccountId& account);

// This device's key for the account, read through the wrapper (the drive
// loop's read before it puts back the newest recovery wrap).
SyncClientResult<std::optional<auth::DeviceKey>> read_device_key(auth::AuthState& auth, const AccountId& account);
// Moves the keys kept under the earlier item names into the account's
// slot, through the wrapper.
SyncClientResult<void> move_old_key_items(auth::AuthState& auth, const AccountId& account);

// Nothing when the signed-in account is `account` byte for byte; else
// BridgeError::Lock "cancelled" (nobody signed in, a user id that does not
// parse, another account).
SyncClientResult<void> still_held_by(auth::AuthState& auth, const AccountId& account);

// What reading keys again needs of the sync client.
struct KeysAgainSync {
    // Moves the keys of earlier item names into the account's slot.
    std::function<SyncClientResult<void>(const AccountId&)> move_old_keys;
    // The sync status as the page reads it, and whether it reports the key
    // unreadable.
    std::function<nlohmann::ordered_json()> status;
    std::function<bool(const nlohmann::ordered_json&)> key_unreadable;
    // Wakes the drive loop.
    std::function<void()> nudge;
};

// Re-arms refused reads (all of them when `at_once`, else those whose wait
// passed), moves the old key items again when a refusal stood and someone
// is signed in, and answers the status; the drive loop is woken when a
// refusal stood and the key no longer reads as unreadable. Never fails: a
// failed move is logged.
nlohmann::ordered_json keys_again_with(auth::AuthState& auth, const KeysAgainSync& sync, bool at_once);

}  // namespace quorvane::sync_client
