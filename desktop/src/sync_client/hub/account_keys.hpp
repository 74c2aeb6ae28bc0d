// The account key the sync client holds for the signed-in account, as the
// sync state keeps it (sync.keys()): a cache shared with the auth state
// (which empties it when the session changes), read from the keychain
// through the neighbours on a miss, and the record of accounts whose old
// key items were moved this launch.
//
//   auth->adopt_sync_cache(sync->keys().account_cache());   // at set-up
//   auto key = QV_TRY(sync.keys().account_key(auth));        // none when signed out
//
// The cache's lock is a leaf (slot_lock.hpp); the old keys' mutex is held
// across the keychain's own locks, so that two passes never move the same
// items.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "auth/auth_state.hpp"
#include "error/bridge_error.hpp"
#include "quorvane_support/result.hpp"
#include "quorvane_sync/sync.hpp"

namespace quorvane::sync_client {

class Neighbours;

// The signed-in user's id as an account id; none when nobody is signed in
// or the id does not parse.
std::optional<quorvane_sync::AccountId> account_id(auth::AuthState& auth);

class AccountKeys {
public:
    template <class T>
    using Result = quorvane_support::Result<T, error::BridgeError>;

    // `neighbours` hands out the neighbours whose keychain read a miss goes
    // through; the hub's, which tests may replace.
    explicit AccountKeys(std::function<std::shared_ptr<Neighbours>()> neighbours)
        : neighbours_(std::move(neighbours)) {}

    void adopt_account(const quorvane_sync::AccountId& account, quorvane_sync::AccountKey key);
    Result<std::optional<quorvane_sync::AccountKey>> account_key_of(auth::AuthState& auth,
                                                                    const quorvane_sync::AccountId& account);
    Result<std::optional<quorvane_sync::AccountKey>> account_key(auth::AuthState& auth);
    Result<bool> holds_account_key(auth::AuthState& auth, const quorvane_sync::AccountId& account);
    Result<void> move_old_keys(auth::AuthState& auth, const quorvane_sync::AccountId& account);
    const std::shared_ptr<auth::KeyCache>& account_cache() const noexcept { return account_; }

private:
    std::function<std::shared_ptr<Neighbours>()> neighbours_;
    std::shared_ptr<auth::KeyCache> account_ = std::make_shared<auth::KeyCache>();
    std::mutex old_keys_mutex_;
    std::set<std::string> old_keys_moved_;
};

}  // namespace quorvane::sync_client
