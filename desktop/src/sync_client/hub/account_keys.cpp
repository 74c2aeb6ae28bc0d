/*
 * Looks up an account's key, first in one remembered account and key pair, then in the key slot
 * read through the neighbours. A key read for use is remembered, so the next lookup for that
 * account skips the slot, while a check for presence remembers nothing. A missing key is an empty
 * optional or false, and a failed read is an error. Old keychain items are moved under a separate
 * mutex.
 */
#include "sync_client/hub/account_keys.hpp"

#include "auth/key_slots.hpp"
#include "sync_client/hub/neighbours.hpp"
#include "sync_client/hub/slot_lock.hpp"

namespace quorvane::sync_client {

using quorvane_support::fail;
using quorvane_sync::AccountId;
using quorvane_sync::AccountKey;

std::optional<AccountId> account_id(auth::AuthState& auth) {
    auto user = auth.user_id();
    if (!user) return std::nullopt;
    return AccountId::parse(*user);
}

void AccountKeys::adopt_account(const AccountId& account, AccountKey key) {
    SlotLock leaf(account_->lock);
    account_->account = account;
    account_->key = std::move(key);
}

AccountKeys::Result<std::optional<AccountKey>> AccountKeys::account_key_of(auth::AuthState& auth, const AccountId& account) {
    {
        // Held only for the comparison and copy, and released before the slot is read;
        // adopt_account locks it again to store the key.
        SlotLock leaf(account_->lock);
        if (account_->account && account_->key && *account_->account == account) return std::optional(*account_->key);
    }
    auto read = neighbours_()->read_slot_key(auth, account);
    if (!read) return fail(read.error());
    if (!*read) return std::optional<AccountKey>();
    adopt_account(account, **read);
    return std::move(*read);
}

AccountKeys::Result<std::optional<AccountKey>> AccountKeys::account_key(auth::AuthState& auth) {
    auto account = account_id(auth);
    if (!account) return std::optional<AccountKey>();
    return account_key_of(auth, *account);
}

AccountKeys::Result<bool> AccountKeys::holds_account_key(auth::AuthState& auth, const AccountId& account) {
    {
        SlotLock leaf(account_->lock);
        if (account_->account && account_->key && *account_->account == account) return true;
    }
    auto read = neighbours_()->read_slot_key(auth, account);
    if (!read) return fail(read.error());
    return read->has_value();
}

AccountKeys::Result<void> AccountKeys::move_old_keys(auth::AuthState& auth, const AccountId& account) {
    // Held throughout, so that two passes never move the same items; the
    // keychain's own locks come after it.
    SlotLock leaf(old_keys_mutex_);
    if (old_keys_moved_.count(account.text())) return {};
    auto moved = auth.reading_item<void>(auth::ItemSlot::OldKeys, [&]() -> auth::AuthResult<void> {
        return auth::migrate_legacy(auth.keychain(), account);
    });
    if (!moved) return fail(moved.error());
    // Noted only after the move succeeds, so a failed one is tried again on the next call.
    old_keys_moved_.insert(account.text());
    return {};
}

}  // namespace quorvane::sync_client
