// The sync keys in the keychain, one slot per account, with an index of
// every account that may hold an item here, the keys kept while a keyset is
// minted, the identities this device retired, and the two items of the
// older one-account layout.
//
// Write order: an operation that creates an item adds its account to the
// index first, and an account leaves the index only after all its items were
// deleted, so the index always names every account that may hold an item.
// The writing operations hold the slot lock from first read to last write.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "auth/secret_store.hpp"
#include "quorvane_sync/sync.hpp"

namespace quorvane::auth {

// Not re-entrant: nothing that holds it calls an operation that takes it.
std::mutex& slot_lock();

struct LeftRow {
    std::string account;
    std::string handle;
    friend bool operator==(const LeftRow&, const LeftRow&) = default;
};

using quorvane_sync::AccountId;
using quorvane_sync::AccountKey;
using quorvane_sync::DeviceId;
using quorvane_sync::DeviceKey;

AuthResult<std::optional<DeviceKey>> load_device_key(SecretStore& store, const AccountId& account);
AuthResult<void> store_device_key(SecretStore& store, const AccountId& account,
                                  const DeviceKey& key);
AuthResult<void> delete_device_key(SecretStore& store, const AccountId& account);
AuthResult<std::optional<AccountKey>> load_account_key(SecretStore& store,
                                                       const AccountId& account);
AuthResult<void> store_account_key(SecretStore& store, const AccountId& account,
                                   const AccountKey& key);

AuthResult<std::optional<DeviceKey>> load_legacy_device_key(SecretStore& store);
AuthResult<bool> legacy_held(SecretStore& store);
AuthResult<void> migrate_legacy(SecretStore& store, const AccountId& account);
AuthResult<void> settle_legacy(SecretStore& store, const AccountId& account, const DeviceKey& key);

AuthResult<void> keep_minting_key(SecretStore& store, const AccountId& account,
                                  const DeviceKey& key);
AuthResult<std::vector<DeviceKey>> minting_keys(SecretStore& store, const AccountId& account);
AuthResult<void> take_back_minting_key(SecretStore& store, const AccountId& account,
                                       const DeviceKey& key);
AuthResult<void> drop_minting_keys(SecretStore& store, const AccountId& account);

AuthResult<void> retire_identity(SecretStore& store, const AccountId& account,
                                 const DeviceId& device, const std::optional<std::string>& handle);
AuthResult<std::optional<DeviceId>> retired_device(SecretStore& store, const AccountId& account);
AuthResult<void> drop_retired(SecretStore& store, const AccountId& account);
AuthResult<std::vector<LeftRow>> stored_rows(SecretStore& store, const AccountId& account);
AuthResult<std::vector<std::string>> left_rows(SecretStore& store, const AccountId& account);
AuthResult<void> drop_left_row(SecretStore& store, const AccountId& account,
                               const std::string& handle);

AuthResult<void> forget_account(SecretStore& store, const AccountId& account);
// Deletes every sync key item the index leads to, and `also`'s. Takes no
// lock of its own.
AuthResult<void> clear_sync_keys_held(SecretStore& store, const std::optional<AccountId>& also);

// The index of accounts with key slots.
AuthResult<std::vector<std::string>> slot_accounts(SecretStore& store);

}  // namespace quorvane::auth
