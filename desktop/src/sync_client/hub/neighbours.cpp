/*
 * Gives the default bodies of the sync client's calls into the flows beside it, mostly thin
 * forwards to the keychain or to what is kept beside the notebook. The class holds no state of its
 * own, and each call is virtual, so a subclass can replace one and leave the rest as they are.
 */
#include "sync_client/hub/neighbours.hpp"

#include "auth/auth_state.hpp"
#include "auth/key_slots.hpp"
#include "sync/candidate.hpp"
#include "sync/consent.hpp"
#include "sync/device_name.hpp"
#include "sync/join_stash.hpp"

namespace quorvane::sync_client {

quorvane_support::Result<std::optional<quorvane_sync::AccountKey>, error::BridgeError> Neighbours::read_slot_key(
    auth::AuthState& auth, const quorvane_sync::AccountId& account) {
    // An empty slot is answered as no key, even while a refusal of the old key items stands; the
    // free `read_slot_key` in keys_again.cpp fails in that case.
    return auth.reading_item<std::optional<quorvane_sync::AccountKey>>(
        auth::ItemSlot::AccountKey, [&]() { return auth::load_account_key(auth.keychain(), account); });
}

bool Neighbours::has_consent(const std::filesystem::path& notebook) {
    return sync::consent::has_consent(notebook);
}

std::optional<std::string> Neighbours::candidate_device(const std::filesystem::path& notebook,
                                                        const std::string& account) {
    auto entry = sync::candidate::entry(notebook, account);
    // The first test is a failed read, the second an absent candidate; the caller gets none for
    // both.
    if (!entry || !*entry) return std::nullopt;
    return std::move((*entry)->device);
}

void Neighbours::forget_this_sessions_turn_on(const std::filesystem::path& notebook, const std::string& account) {
    sync::candidate::forget_this_sessions_turn_on(notebook, account);
}

std::string Neighbours::device_label() {
    return sync::device_name::device_label();
}

bool Neighbours::join_stash_waits(const std::filesystem::path& notebook) {
    return sync::join_stash::JoinStash::beside(notebook).waits();
}

void Neighbours::remove_left_rows(const quorvane_sync::relay::SyncRelay&, auth::AuthState&,
                                  const quorvane_sync::AccountId&, const std::optional<std::string>&) {
}

void Neighbours::prove_old_names(const quorvane_sync::relay::SyncRelay&, auth::AuthState&,
                                 const quorvane_sync::AccountId&) {
}

}  // namespace quorvane::sync_client
