/*
 * Runs the account's keychain reads through the auth state's `reading_item`, each kind under its
 * own item slot, so that a refusal of one can be told from a refusal of another. `keys_again_with`
 * re-arms those reads, tries the move of the old key items again through its callbacks, then takes
 * the status, which decides whether the drive loop is woken.
 */
#include "sync_client/hub/keys_again.hpp"

#include "diag/log.hpp"

namespace quorvane::sync_client {

SyncClientResult<std::optional<AccountKey>> read_slot_key(auth::AuthState& auth, const AccountId& account) {
    auto read = auth.reading_item<std::optional<AccountKey>>(
        auth::ItemSlot::AccountKey, [&] { return auth::load_account_key(auth.keychain(), account); });
    // Only a read that succeeded and found nothing becomes this failure: a key that was found is
    // answered even while the old items stand refused.
    if (read && !*read && auth.item_refusal(auth::ItemSlot::OldKeys))
        return quorvane_support::fail(error::BridgeError::sync("the keychain refused this account's old key"));
    return read;
}

SyncClientResult<std::optional<auth::DeviceKey>> read_device_key(auth::AuthState& auth, const AccountId& account) {
    return auth.reading_item<std::optional<auth::DeviceKey>>(
        auth::ItemSlot::DeviceKey, [&] { return auth::load_device_key(auth.keychain(), account); });
}

SyncClientResult<void> move_old_key_items(auth::AuthState& auth, const AccountId& account) {
    return auth.reading_item<void>(auth::ItemSlot::OldKeys,
                                   [&] { return auth::migrate_legacy(auth.keychain(), account); });
}

SyncClientResult<void> still_held_by(auth::AuthState& auth, const AccountId& account) {
    const auto user = auth.user_id();
    const auto parsed = user ? AccountId::parse(*user) : std::nullopt;
    if (!parsed || parsed->text() != account.text())
        return quorvane_support::fail(error::BridgeError::lock("cancelled"));
    return {};
}

nlohmann::ordered_json keys_again_with(auth::AuthState& auth, const KeysAgainSync& sync, bool at_once) {
    // Noted before `ask_for_keys_again`, which can clear the refusals; asked afterwards, the move
    // and the nudge below could be skipped.
    const bool refused = auth.item_refusal(auth::ItemSlot::AccountKey).has_value() ||
                         auth.item_refusal(auth::ItemSlot::OldKeys).has_value();
    auth.ask_for_keys_again(at_once);
    if (refused) {
        const auto user = auth.user_id();
        if (const auto account = user ? AccountId::parse(*user) : std::nullopt)
            if (auto moved = sync.move_old_keys(*account); !moved)
                diag::warn("sync", "old_key_items_couldnt_be_read_yet",
                           {{"error", diag::Value::error(moved.error().display())}});
    }
    // Taken after the move, so that a key it brought over can count in the answer and in the nudge
    // test.
    nlohmann::ordered_json status = sync.status();
    if (refused && !sync.key_unreadable(status)) sync.nudge();
    return status;
}

}  // namespace quorvane::sync_client
