/*
 * Keeps sync keys and their bookkeeping as separate items in a SecretStore, and turns the raw
 * bytes back into typed values with checks on the way out. Loading functions read without the slot
 * lock; those that change a slot take it first, except clear_sync_keys_held, which leaves locking
 * to its caller. An absent item is an ordinary empty result, while a store failure or a malformed
 * value is an error, so callers can tell the two apart. The older layout is moved in two steps:
 * migrate_legacy copies, and settle_legacy deletes an old item only when it matches what is now in
 * use.
 */
#include "auth/key_slots.hpp"

#include <openssl/crypto.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "diag/log.hpp"
#include "quorvane_support/strict_json.hpp"

namespace quorvane::auth {

using error::BridgeError;
using quorvane_support::fail;

namespace {

constexpr std::string_view kIndex = "sync-accounts";
// The older names carry no account and no "@", so they can't collide with a slot item, whose name
// is "k-dev@" or "k-acct@" followed by the account's text.
constexpr std::string_view kLegacyDevice = "k-dev";
constexpr std::string_view kLegacyAccount = "k-acct";

std::string item(std::string_view prefix, const AccountId& account) {
    return std::string(prefix) + account.text();
}

// Wipes a value read from the keychain when it goes.
struct Wiped {
    SecretBytes bytes;
    // OPENSSL_cleanse is used because a plain memset before the memory is freed may be optimized
    // away. Declaring this destructor also suppresses the implicit move, so handing a Wiped on
    // copies its bytes, and each copy wipes its own buffer.
    ~Wiped() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

// Three outcomes: an error when the store fails, a success holding nothing when the item is
// absent, and a success holding the bytes. Callers must test both levels before they dereference.
AuthResult<std::optional<Wiped>> read(SecretStore& store, std::string_view name) {
    auto got = store.get(name);
    if (!got) return fail(std::move(got).error());
    if (!got->has_value()) return std::optional<Wiped>{};
    std::optional<Wiped> out(Wiped{std::move(**got)});
    return out;
}

// An account key item is 68 bytes: the account's 36-character text, then the 32 key bytes. The
// sizes are tested first so that std::equal never runs past the end of a short value.
bool names_account(const SecretBytes& value, const AccountId& account) {
    const std::string& text = account.text();
    return value.size() == 68 && text.size() == 36 &&
           std::equal(text.begin(), text.end(), value.begin());
}

// Lets a series of deletions run to its end and still report a failure: the first error is kept
// and later ones are dropped.
void keep_first(std::optional<BridgeError>& first, AuthResult<void> result) {
    if (!result && !first) first = std::move(result).error();
}

AuthResult<void> first_or_ok(std::optional<BridgeError> first) {
    if (first) return fail(std::move(*first));
    return {};
}

// An empty list is stored as no item at all, which slot_accounts reads back as an empty list.
AuthResult<void> write_index(SecretStore& store, const std::vector<std::string>& list) {
    if (list.empty()) return store.remove(kIndex);
    const std::string text = nlohmann::json(list).dump();
    return store.set(kIndex,
                     std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// The caller must hold the slot lock, because this reads the list, changes it and writes it back;
// two such runs at once could lose an account. An account already listed causes no write.
AuthResult<void> add_to_index(SecretStore& store, const AccountId& account) {
    std::vector<std::string> list;
    auto current = slot_accounts(store);
    if (current) {
        list = std::move(*current);
        if (std::find(list.begin(), list.end(), account.text()) != list.end()) return {};
    } else if (auto again = store.get(kIndex); !again) {
        // The second read tells a store that can't be read from a list that can't be parsed. In
        // the first case nothing may be written, since a fresh list would replace accounts that
        // could not be seen.
        return fail(std::move(current).error());
    }  // else: readable but damaged, replaced by a fresh list
    list.push_back(account.text());
    return write_index(store, list);
}

// One malformed entry fails the whole list, so a caller never works on part of the rows. Fields
// other than "account" and "handle" are ignored.
AuthResult<std::vector<LeftRow>> parse_rows(const SecretBytes& bytes) {
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    auto parsed = quorvane_support::json::parse_strict(text);
    auto bad = [] { return BridgeError::sync("the kept device rows can't be read"); };
    if (!parsed || !parsed->is_array()) return fail(bad());
    std::vector<LeftRow> rows;
    for (const auto& e : *parsed) {
        if (!e.is_object() || !e.contains("account") || !e.contains("handle") ||
            !e["account"].is_string() || !e["handle"].is_string())
            return fail(bad());
        rows.push_back({e["account"].get<std::string>(), e["handle"].get<std::string>()});
    }
    return rows;
}

// Replaces the whole item, so the caller passes every row that is to stay and holds the slot lock
// since reading them. No rows means the item is deleted.
AuthResult<void> write_rows(SecretStore& store, const AccountId& account,
                            const std::vector<LeftRow>& rows) {
    if (rows.empty()) return store.remove(item("left-rows@", account));
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& r : rows) {
        nlohmann::ordered_json row;
        row["account"] = r.account;
        row["handle"] = r.handle;
        list.push_back(std::move(row));
    }
    const std::string text = list.dump();
    return store.set(item("left-rows@", account),
                     std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// Tries all five items even when one deletion fails, so a single stuck item doesn't keep the
// others alive. The index is left alone: the caller takes the account out only after this
// succeeds.
AuthResult<void> forget_slot(SecretStore& store, const AccountId& account) {
    std::optional<BridgeError> first;
    for (std::string_view prefix :
         {"k-acct@", "k-dev@", "minting-keys@", "retired-device@", "left-rows@"})
        keep_first(first, store.remove(item(prefix, account)));
    return first_or_ok(std::move(first));
}

// Key bytes compared in time that depends on their length alone, never on
// where they first differ.
bool same_key_bytes(const SecretBytes& a, const SecretBytes& b) {
    // CRYPTO_memcmp needs equal lengths, so the sizes are compared first; two empty values count
    // as equal without touching their pointers.
    return a.size() == b.size() && (a.empty() || CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0);
}

// Never overwrites: a slot that already holds a value wins, and a different one is only logged and
// still counts as success. The older item then fails settle_legacy's comparison with the slot if
// it is the account key, and so it stays.
AuthResult<void> copy_unless_held(SecretStore& store, const std::string& name,
                                  const SecretBytes& value) {
    auto held = read(store, name);
    if (!held) return fail(std::move(held).error());
    if (held->has_value()) {
        if (!same_key_bytes((*held)->bytes, value)) diag::warn("sync", "key_slot_differs");
        return {};
    }
    if (auto set = store.set(name, value); !set) return fail(std::move(set).error());
    // The new copy is read back and compared, so a store that reports success but returns
    // something else is noticed while the older item still exists.
    auto back = read(store, name);
    if (!back) return fail(std::move(back).error());
    if (!back->has_value() || !same_key_bytes((*back)->bytes, value))
        return fail(BridgeError::sync("a key didn't read back the same after moving"));
    return {};
}

// Returns the kept keys as one run of 32-byte blocks, empty when there is no item. Callers put the
// result in a Wiped, since this function wipes the bytes only when it rejects them.
AuthResult<SecretBytes> minting_key_bytes(SecretStore& store, const AccountId& account) {
    auto got = store.get(item("minting-keys@", account));
    if (!got) return fail(std::move(got).error());
    if (!got->has_value()) return SecretBytes{};
    // A partial block makes the whole item unreadable: 70 bytes leave 70 % 32 = 6 over and fail,
    // while 64 bytes are two keys. The loops that step by 32 rely on this check to stay within the
    // buffer.
    if ((*got)->size() % 32 != 0) {
        OPENSSL_cleanse((*got)->data(), (*got)->size());
        return fail(BridgeError::sync("the keys a mint kept can't be read"));
    }
    return std::move(**got);
}

AuthResult<std::optional<DeviceKey>> device_key_in(SecretStore& store, std::string_view name) {
    auto got = read(store, name);
    if (!got) return fail(std::move(got).error());
    if (!got->has_value()) return std::optional<DeviceKey>{};
    // A wrong size is an error and not "absent", so a caller doesn't take a damaged key for a
    // device that has none.
    if ((*got)->bytes.size() != 32) return fail(BridgeError::sync("stored K_dev is not 32 bytes"));
    return DeviceKey::from_bytes((*got)->bytes);
}

}  // namespace

// One mutex for the whole process, shared by every store passed in; a function-local static is
// initialized once even when threads race to the first call.
std::mutex& slot_lock() {
    static std::mutex lock;
    return lock;
}

// Takes no lock, so it can run inside operations that already hold the slot lock. An entry that is
// not a string fails the whole list, but the text of an entry is not checked to be an account
// here.
AuthResult<std::vector<std::string>> slot_accounts(SecretStore& store) {
    auto got = store.get(kIndex);
    if (!got) return fail(std::move(got).error());
    if (!got->has_value()) return std::vector<std::string>{};
    const std::string_view text(reinterpret_cast<const char*>((*got)->data()), (*got)->size());
    auto parsed = quorvane_support::json::parse_strict(text);
    auto bad = [] { return BridgeError::sync("the list of key slots can't be read"); };
    if (!parsed || !parsed->is_array()) return fail(bad());
    std::vector<std::string> list;
    for (const auto& e : *parsed) {
        if (!e.is_string()) return fail(bad());
        list.push_back(e.get<std::string>());
    }
    return list;
}

AuthResult<std::optional<DeviceKey>> load_device_key(SecretStore& store, const AccountId& account) {
    return device_key_in(store, item("k-dev@", account));
}

AuthResult<void> store_device_key(SecretStore& store, const AccountId& account,
                                  const DeviceKey& key) {
    std::lock_guard lock(slot_lock());
    // Listed before the key is written: if the process stops between the two, the index names an
    // account without a key, which is harmless, instead of leaving a key that clear_sync_keys_held
    // would not find.
    if (auto added = add_to_index(store, account); !added) return added;
    if (auto set = store.set(item("k-dev@", account), key.bytes()); !set) return set;
    // The key itself is stored by now, so failing to drop the kept minting keys is only logged.
    // The removal comes after the write so that a failed write leaves those keys in place.
    if (auto dropped = store.remove(item("minting-keys@", account)); !dropped)
        diag::warn("sync", "keys_mint_kept_stay_for_now",
                   {{"error", diag::Value::error(dropped.error().display())}});
    return store.remove(item("retired-device@", account));
}

// The account stays in the index, since its other items may still be there; forget_account is what
// takes it out.
AuthResult<void> delete_device_key(SecretStore& store, const AccountId& account) {
    std::lock_guard lock(slot_lock());
    return store.remove(item("k-dev@", account));
}

AuthResult<std::optional<AccountKey>> load_account_key(SecretStore& store,
                                                       const AccountId& account) {
    auto got = read(store, item("k-acct@", account));
    if (!got) return fail(std::move(got).error());
    if (!got->has_value()) return std::optional<AccountKey>{};
    const SecretBytes& value = (*got)->bytes;
    if (value.size() != 68) return fail(BridgeError::sync("stored K_acct is not 68 bytes"));
    // The account text inside the value is checked against the slot's own account, so a key filed
    // under the wrong name is refused instead of being used.
    if (!names_account(value, account))
        return fail(BridgeError::sync("a key slot holds another account's key"));
    return AccountKey::from_bytes(std::span(value).subspan(36));
}

AuthResult<void> store_account_key(SecretStore& store, const AccountId& account,
                                   const AccountKey& key) {
    std::lock_guard lock(slot_lock());
    if (auto added = add_to_index(store, account); !added) return added;
    // Builds the layout load_account_key expects, account text first and key after it: 36 + 32 =
    // 68 bytes.
    Wiped value{SecretBytes(account.text().begin(), account.text().end())};
    value.bytes.insert(value.bytes.end(), key.bytes().begin(), key.bytes().end());
    return store.set(item("k-acct@", account), value.bytes);
}

AuthResult<std::optional<DeviceKey>> load_legacy_device_key(SecretStore& store) {
    return device_key_in(store, kLegacyDevice);
}

// Either older item is enough for true. A failed read is returned as an error, so "could not look"
// is never reported as "nothing there".
AuthResult<bool> legacy_held(SecretStore& store) {
    auto dev = read(store, kLegacyDevice);
    if (!dev) return fail(std::move(dev).error());
    if (dev->has_value()) return true;
    auto acct = read(store, kLegacyAccount);
    if (!acct) return fail(std::move(acct).error());
    return acct->has_value();
}

// Only the older account item says whose it is, so it is read first and decides for both: if it is
// absent or names another account, nothing is copied and the call succeeds. Running it again is
// harmless, because filled slots are kept and the older items are not deleted here.
AuthResult<void> migrate_legacy(SecretStore& store, const AccountId& account) {
    std::lock_guard lock(slot_lock());
    auto acct = read(store, kLegacyAccount);
    if (!acct) return fail(std::move(acct).error());
    if (!acct->has_value() || !names_account((*acct)->bytes, account)) return {};
    auto dev = read(store, kLegacyDevice);
    if (!dev) return fail(std::move(dev).error());
    if (auto added = add_to_index(store, account); !added) return added;
    // The device key goes first, and a failure there returns before the account key is copied.
    if (dev->has_value())
        if (auto copied = copy_unless_held(store, item("k-dev@", account), (*dev)->bytes); !copied)
            return copied;
    return copy_unless_held(store, item("k-acct@", account), (*acct)->bytes);
}

AuthResult<void> settle_legacy(SecretStore& store, const AccountId& account, const DeviceKey& key) {
    std::lock_guard lock(slot_lock());
    auto dev = read(store, kLegacyDevice);
    if (!dev) return fail(std::move(dev).error());
    // The older device item carries no account, so it is deleted only when its bytes equal the key
    // passed in. The size test must come before the comparison, which reads 32 bytes whatever the
    // item holds.
    if (dev->has_value() && (*dev)->bytes.size() == 32 &&
        CRYPTO_memcmp((*dev)->bytes.data(), key.bytes().data(), 32) == 0)
        if (auto removed = store.remove(kLegacyDevice); !removed) return removed;
    auto acct = read(store, kLegacyAccount);
    if (!acct) return fail(std::move(acct).error());
    if (!acct->has_value()) return {};
    auto slot = read(store, item("k-acct@", account));
    if (!slot) return fail(std::move(slot).error());
    // The older account item goes only when the slot holds the same 68 bytes; with an empty or
    // different slot it may be the last copy, so it stays and the call still succeeds.
    if (slot->has_value() && same_key_bytes((*slot)->bytes, (*acct)->bytes)) return store.remove(kLegacyAccount);
    return {};
}

AuthResult<void> keep_minting_key(SecretStore& store, const AccountId& account,
                                  const DeviceKey& key) {
    std::lock_guard lock(slot_lock());
    if (auto added = add_to_index(store, account); !added) return added;
    auto kept = minting_key_bytes(store, account);
    if (!kept) return fail(std::move(kept).error());
    Wiped bytes{std::move(*kept)};
    // Appends and keeps what was there, so several keys can wait at once: two kept keys are 64
    // bytes, and a third makes 96. An item that can't be read stops the call before this point and
    // is not overwritten.
    bytes.bytes.insert(bytes.bytes.end(), key.bytes().begin(), key.bytes().end());
    return store.set(item("minting-keys@", account), bytes.bytes);
}

AuthResult<std::vector<DeviceKey>> minting_keys(SecretStore& store, const AccountId& account) {
    auto kept = minting_key_bytes(store, account);
    if (!kept) return fail(std::move(kept).error());
    Wiped bytes{std::move(*kept)};
    std::vector<DeviceKey> keys;
    // Keys come out in the order they were kept, from offsets 0, 32, 64 and so on. The size check
    // in minting_key_bytes makes each block a full 32 bytes.
    for (std::size_t at = 0; at < bytes.bytes.size(); at += 32)
        keys.push_back(*DeviceKey::from_bytes(std::span(bytes.bytes).subspan(at, 32)));
    return keys;
}

AuthResult<void> take_back_minting_key(SecretStore& store, const AccountId& account,
                                       const DeviceKey& key) {
    std::lock_guard lock(slot_lock());
    auto kept = minting_key_bytes(store, account);
    if (!kept) return fail(std::move(kept).error());
    Wiped bytes{std::move(*kept)};
    Wiped rest;
    // Copies every block that differs from the key, so a key kept twice goes completely: with A,
    // B, A and key A, only B's 32 bytes are left. The other kept keys are untouched and keep their
    // order.
    for (std::size_t at = 0; at < bytes.bytes.size(); at += 32)
        if (CRYPTO_memcmp(bytes.bytes.data() + at, key.bytes().data(), 32) != 0)
            rest.bytes.insert(rest.bytes.end(),
                              bytes.bytes.begin() + static_cast<std::ptrdiff_t>(at),
                              bytes.bytes.begin() + static_cast<std::ptrdiff_t>(at + 32));
    if (rest.bytes.empty()) return store.remove(item("minting-keys@", account));
    return store.set(item("minting-keys@", account), rest.bytes);
}

AuthResult<void> drop_minting_keys(SecretStore& store, const AccountId& account) {
    std::lock_guard lock(slot_lock());
    return store.remove(item("minting-keys@", account));
}

// Records the device id first and the handle second. Without a handle only the id is written, and
// a new id replaces the one stored before.
AuthResult<void> retire_identity(SecretStore& store, const AccountId& account,
                                 const DeviceId& device, const std::optional<std::string>& handle) {
    std::lock_guard lock(slot_lock());
    if (auto added = add_to_index(store, account); !added) return added;
    const std::string& id = device.text();
    if (auto set =
            store.set(item("retired-device@", account),
                      std::span(reinterpret_cast<const std::uint8_t*>(id.data()), id.size()));
        !set)
        return set;
    if (!handle || handle->empty()) return {};
    std::vector<LeftRow> rows;
    auto current = stored_rows(store, account);
    // Same rule as for the index: rows that can be read but not parsed are replaced by a fresh
    // list, while a store that can't be read ends the call without writing.
    if (current) {
        rows = std::move(*current);
    } else if (auto again = store.get(item("left-rows@", account)); !again) {
        return fail(std::move(current).error());
    }
    const LeftRow row{account.text(), *handle};
    // A repeated call with the same handle adds no second row, so the operation can be retried
    // after a failure.
    if (std::find(rows.begin(), rows.end(), row) != rows.end()) return {};
    rows.push_back(row);
    return write_rows(store, account, rows);
}

AuthResult<std::optional<DeviceId>> retired_device(SecretStore& store, const AccountId& account) {
    auto got = store.get(item("retired-device@", account));
    if (!got) return fail(std::move(got).error());
    if (!got->has_value()) return std::optional<DeviceId>{};
    // The UUID form is ASCII, so any text it accepts is UTF-8.
    const std::string_view text(reinterpret_cast<const char*>((*got)->data()), (*got)->size());
    return DeviceId::parse(text);
}

AuthResult<void> drop_retired(SecretStore& store, const AccountId& account) {
    std::lock_guard lock(slot_lock());
    return store.remove(item("retired-device@", account));
}

AuthResult<std::vector<LeftRow>> stored_rows(SecretStore& store, const AccountId& account) {
    auto got = store.get(item("left-rows@", account));
    if (!got) return fail(std::move(got).error());
    if (!got->has_value()) return std::vector<LeftRow>{};
    return parse_rows(**got);
}

AuthResult<std::vector<std::string>> left_rows(SecretStore& store, const AccountId& account) {
    auto rows = stored_rows(store, account);
    if (!rows) return fail(std::move(rows).error());
    std::vector<std::string> handles;
    // Rows carry their own account, and only those of the account asked for are returned.
    for (const auto& r : *rows)
        if (r.account == account.text()) handles.push_back(r.handle);
    return handles;
}

AuthResult<void> drop_left_row(SecretStore& store, const AccountId& account,
                               const std::string& handle) {
    std::lock_guard lock(slot_lock());
    auto rows = stored_rows(store, account);
    // Unreadable rows are returned as an error and the item is left as it is, unlike in
    // retire_identity, which starts a fresh list.
    if (!rows) return fail(std::move(rows).error());
    std::erase_if(*rows, [&](const LeftRow& r) { return r.handle == handle; });
    return write_rows(store, account, *rows);
}

AuthResult<void> forget_account(SecretStore& store, const AccountId& account) {
    std::lock_guard lock(slot_lock());
    std::optional<BridgeError> first;
    keep_first(first, forget_slot(store, account));
    auto legacy = read(store, kLegacyAccount);
    if (!legacy) {
        keep_first(first, fail(std::move(legacy).error()));
    } else if (legacy->has_value() && names_account((*legacy)->bytes, account)) {
        // The older account item is deleted only when it names this account; one that belongs to
        // someone else stays.
        keep_first(first, store.remove(kLegacyAccount));
    }
    // The index keeps the account until every item is gone.
    if (first) return fail(std::move(*first));
    auto list = slot_accounts(store);
    if (!list) return fail(std::move(list).error());
    // An account that was never listed needs no write, so forgetting it twice succeeds.
    if (std::find(list->begin(), list->end(), account.text()) == list->end()) return {};
    std::erase(*list, account.text());
    return write_index(store, *list);
}

AuthResult<void> clear_sync_keys_held(SecretStore& store, const std::optional<AccountId>& also) {
    std::optional<BridgeError> first;
    // The index is read before anything is deleted, but a failure is held back until the end: the
    // slot of `also` and the two older items can be cleared without it.
    auto list = slot_accounts(store);
    if (also) keep_first(first, forget_slot(store, *also));
    if (list)
        for (const auto& entry : *list)
            if (auto parsed = AccountId::parse(entry))
                keep_first(first, forget_slot(store, *parsed));
    keep_first(first, store.remove(kLegacyDevice));
    keep_first(first, store.remove(kLegacyAccount));
    // The index is removed last and only when every deletion worked, so a later attempt can still
    // find the slots that are left.
    if (list) {
        if (first) return fail(std::move(*first));
        return store.remove(kIndex);
    }
    // A list that can be read but not parsed leads to no slot and is removed; one the store can't
    // return is kept. Both ways end in an error, because slots it may have named were not visited.
    if (auto again = store.get(kIndex); again) (void)store.remove(kIndex);
    if (first) return fail(std::move(*first));
    return fail(std::move(list).error());
}

}  // namespace quorvane::auth
