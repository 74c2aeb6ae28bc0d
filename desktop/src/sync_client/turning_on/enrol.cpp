#include "sync_client/turning_on/enrol.hpp"

#include <quorvane_sync/crypto.hpp>
#include <quorvane_sync/pairing.hpp>

#include "auth/key_slots.hpp"
#include "auth/randomness.hpp"
#include "diag/log.hpp"
#include "quorvane_support/faults.hpp"
#include "sync/drive_errors.hpp"
#include "sync_client/hub/pair_failure.hpp"

namespace quorvane::sync_client {

namespace {

using error::BridgeError;
using quorvane_support::fail;
using quorvane_sync::crypto::keyset::Keyset;
using quorvane_sync::relay::DriveError;
using quorvane_sync::relay::RelayError;
using quorvane_sync::relay::SealedKeyset;
using Kind = RelayError::Kind;

void enrol_warn(diag::Word event, const BridgeError& error) {
    diag::warn("sync", event, {{"error", diag::Value::error(error.display())}});
}

BridgeError keyset_undecodable(const quorvane_sync::crypto::CryptoError& error) {
    return BridgeError::sync("the account keyset did not decode: " + error.message());
}

DriveFailure put_failure(const RelayError& error) { return classify(DriveError(error)); }

bool key_opens(const Keyset& keyset, const DeviceId& device, const DeviceKey& key,
           std::optional<AccountKey>* opened = nullptr) {
    auto got = keyset.open_with_device(device, key);
    if (!got) return false;
    if (opened) opened->emplace(std::move(*got));
    return true;
}

// A fresh device key for this device's id, from 32 bytes of the system
// random source.
EnrolStepResult<DeviceKey> fresh_device_key(const Enrol& enrol) {
    auto entropy = QV_TRY(auth::os_entropy32());
    return DeviceKey::enroll(enrol.device, entropy.bytes());
}

// Older unsuffixed key items that match the account's slots go; they were
// only kept until a per-account key proved itself.
void old_names_proved(const Enrol& enrol, const DeviceKey& key) {
    if (auto settled = auth::settle_legacy(enrol.keychain, enrol.account, key); !settled)
        enrol_warn("old_key_items_stay_for_now", settled.error());
}

void a_new_keyset_landed(const Enrol& enrol) {
    if (auto dropped = auth::drop_retired(enrol.keychain, enrol.account); !dropped)
        enrol_warn("retired_id_stays", dropped.error());
}

// Stores a key that opened as this device's, then the account key.
EnrolStepResult<void> remember_opened(const Enrol& enrol, const DeviceKey& key, const AccountKey& account_key) {
    QV_TRY_VOID(auth::store_device_key(enrol.keychain, enrol.account, key));
    QV_TRY_VOID(auth::store_account_key(enrol.keychain, enrol.account, account_key));
    (void)quorvane_support::faults::point("enrol.account_key_stored");
    return {};
}

// A device whose held key wraps the identity it retired comes back under its
// new id: the account key the retired wrap opens (and the kept account key
// confirms) is wrapped afresh for this device's id.
EnrolStepResult<Opened> return_through_the_kept_slot(const Enrol& enrol, const Keyset& keyset, const DeviceKey& held) {
    auto retired = QV_TRY(auth::retired_device(enrol.keychain, enrol.account));
    auto kept = QV_TRY(auth::load_account_key(enrol.keychain, enrol.account));
    if (!retired || !kept) return Opened();
    std::optional<AccountKey> opened;
    if (!key_opens(keyset, *retired, held, &opened) || !(*opened == *kept)) return Opened();

    auto fresh = QV_TRY(fresh_device_key(enrol));
    auto published = quorvane_sync::pairing::publish_wrap(enrol.relay, *kept, enrol.device, fresh);
    if (!published) {
        const auto& error = published.error();
        if (error.kind == quorvane_sync::pairing::PairError::Kind::Relay)
            return fail(sync::from_drive(DriveError(error.relay)));
        return fail(BridgeError::sync(error.message()));
    }
    QV_TRY_VOID(auth::store_device_key(enrol.keychain, enrol.account, fresh));
    QV_TRY_VOID(auth::drop_retired(enrol.keychain, enrol.account));
    return Opened(Enrolled{std::move(*kept), std::nullopt});
}

// Which key of this device opens a keyset: the given one, then the held
// device key, then each kept minting key.
struct KeyThatOpened {
    DeviceKey key;
    Keyset keyset;
    AccountKey account_key;
};

EnrolStepResult<std::optional<KeyThatOpened>> a_held_key_opens(const Enrol& enrol, const SealedKeyset& sealed,
                                                                const DeviceKey& given) {
    using None = std::optional<KeyThatOpened>;
    auto keyset = Keyset::decode(sealed.body);
    if (!keyset) return None();
    std::optional<AccountKey> opened;
    if (key_opens(*keyset, enrol.device, given, &opened))
        return None(KeyThatOpened{given, std::move(*keyset), std::move(*opened)});
    auto held = QV_TRY(auth::load_device_key(enrol.keychain, enrol.account));
    if (held && key_opens(*keyset, enrol.device, *held, &opened))
        return None(KeyThatOpened{std::move(*held), std::move(*keyset), std::move(*opened)});
    auto minting = QV_TRY(auth::minting_keys(enrol.keychain, enrol.account));
    for (auto& key : minting)
        if (key_opens(*keyset, enrol.device, key, &opened))
            return None(KeyThatOpened{std::move(key), std::move(*keyset), std::move(*opened)});
    return None();
}

// The keyset that landed opened with a key of this device: that key becomes
// this device's, the account key is stored, and the code is answered only
// when it is the landed keyset's own.
EnrolResult<Opened> keep_what_landed(const Enrol& enrol, KeyThatOpened landed, const RecoveryCode& code) {
    if (auto kept = remember_opened(enrol, landed.key, landed.account_key); !kept) return fail(local(kept.error()));
    a_new_keyset_landed(enrol);
    std::optional<RecoveryCode> own;
    if (landed.keyset.open_with_recovery(enrol.account, code)) own = code;
    return Opened(Enrolled{std::move(landed.account_key), std::move(own)});
}

// A new key the relay refused leaves the keychain as it was before the mint.
void put_back(const Enrol& enrol, const DeviceKey& minted, bool held) {
    auto undone = held ? auth::take_back_minting_key(enrol.keychain, enrol.account, minted)
                       : auth::delete_device_key(enrol.keychain, enrol.account);
    if (!undone) enrol_warn("refused_turn_ons_device_key_stays", undone.error());
}

EnrolResult<Opened> lost_the_create_race(const Enrol& enrol, FirstDevice& first, const DeviceKey& minted, bool held,
                                         const RecoveryCode& code) {
    auto fetched = first.refetch();
    if (!fetched) return fail(put_failure(fetched.error()));
    if (!*fetched) {
        put_back(enrol, minted, held);
        return Opened();
    }
    auto keyset = Keyset::decode((*fetched)->body);
    if (!keyset) return fail(local(keyset_undecodable(keyset.error())));
    std::optional<AccountKey> opened;
    if (key_opens(*keyset, enrol.device, minted, &opened))
        return keep_what_landed(enrol, KeyThatOpened{minted, std::move(*keyset), std::move(*opened)}, code);
    // The relay refused this put and the key does not open what landed, so it
    // can go before the keys held from earlier are tried: left in this
    // device's slot it would hide the older one-account key from them.
    put_back(enrol, minted, held);
    auto existing = open_existing(enrol, (*fetched)->body);
    if (!existing) return fail(local(existing.error()));
    return std::move(*existing);
}

}  // namespace

EnrolStepResult<Opened> open_existing(const Enrol& enrol, std::span<const std::uint8_t> sealed) {
    auto keyset = Keyset::decode(sealed);
    if (!keyset) return fail(keyset_undecodable(keyset.error()));
    auto held = QV_TRY(auth::load_device_key(enrol.keychain, enrol.account));
    std::optional<AccountKey> opened;
    if (held) {
        if (key_opens(*keyset, enrol.device, *held, &opened)) {
            auto stored = auth::load_account_key(enrol.keychain, enrol.account);
            if (!stored || !*stored || !(**stored == *opened))
                QV_TRY_VOID(auth::store_account_key(enrol.keychain, enrol.account, *opened));
            QV_TRY_VOID(auth::drop_retired(enrol.keychain, enrol.account));
            if (auto dropped = auth::drop_minting_keys(enrol.keychain, enrol.account); !dropped)
                enrol_warn("keys_mint_kept_stay_for_now", dropped.error());
            old_names_proved(enrol, *held);
            return Opened(Enrolled{std::move(*opened), std::nullopt});
        }
        auto minting = QV_TRY(auth::minting_keys(enrol.keychain, enrol.account));
        for (const auto& key : minting) {
            if (!key_opens(*keyset, enrol.device, key, &opened)) continue;
            QV_TRY_VOID(remember_opened(enrol, key, *opened));
            old_names_proved(enrol, key);
            return Opened(Enrolled{std::move(*opened), std::nullopt});
        }
        return return_through_the_kept_slot(enrol, *keyset, *held);
    }
    auto legacy = QV_TRY(auth::load_legacy_device_key(enrol.keychain));
    if (!legacy || !key_opens(*keyset, enrol.device, *legacy, &opened)) return Opened();
    QV_TRY_VOID(remember_opened(enrol, *legacy, *opened));
    old_names_proved(enrol, *legacy);
    return Opened(Enrolled{std::move(*opened), std::nullopt});
}

EnrolResult<Opened> enrol_with(const Enrol& enrol, FirstDevice& first) {
    auto fetched = enrol.relay.fetch_keyset();
    if (!fetched) return fail(put_failure(fetched.error()));
    if (!*fetched) return mint_first_device(enrol, first);
    auto existing = open_existing(enrol, (*fetched)->body);
    if (!existing) return fail(local(existing.error()));
    return std::move(*existing);
}

EnrolResult<Opened> mint_first_device(const Enrol& enrol, FirstDevice& first) {
    auto slot = auth::load_device_key(enrol.keychain, enrol.account);
    if (!slot) return fail(local(slot.error()));
    const bool held = slot->has_value();
    if (first.mint) QV_TRY_VOID(first.mint());

    auto creation = auth::os_entropy32();
    if (!creation) return fail(local(creation.error()));
    auto created = Keyset::create(enrol.account, *creation);
    auto minted = fresh_device_key(enrol);
    if (!minted) return fail(local(minted.error()));

    auto kept = held ? auth::keep_minting_key(enrol.keychain, enrol.account, *minted)
                     : auth::store_device_key(enrol.keychain, enrol.account, *minted);
    if (!kept) return fail(local(kept.error()));
    (void)quorvane_support::faults::point("enrol.minting_key_kept");

    created.keyset.add_device_wrap(created.account_key, enrol.device, *minted);
    const SealedKeyset sealed{created.keyset.generation, created.keyset.encode()};
    auto put = enrol.relay.put_keyset(sealed, 0);
    // Past this point the relay may hold the keyset while this device has not
    // heard so: a failure injected here reads as an answer lost on the way.
    if (put) {
        if (auto e = quorvane_support::faults::point_error("enrol.keyset_put_landed"))
            put = fail(RelayError::transport(e.message()));
    }

    if (put) {
        if (held) {
            if (auto stored = auth::store_device_key(enrol.keychain, enrol.account, *minted); !stored)
                return fail(local(stored.error()));
        }
        if (auto stored = auth::store_account_key(enrol.keychain, enrol.account, created.account_key); !stored)
            return fail(local(stored.error()));
        (void)quorvane_support::faults::point("enrol.account_key_stored");
        a_new_keyset_landed(enrol);
        return Opened(Enrolled{std::move(created.account_key), std::move(created.code)});
    }

    const RelayError& refused = put.error();
    switch (refused.kind) {
        case Kind::Unauthorized:
        case Kind::SyncClosed: {
            auto fetched = first.refetch();
            if (!fetched) return fail(put_failure(refused));
            if (*fetched) {
                auto found = a_held_key_opens(enrol, **fetched, *minted);
                if (!found) return fail(put_failure(refused));
                if (*found) return keep_what_landed(enrol, std::move(**found), created.code);
            }
            first.refused = true;
            put_back(enrol, *minted, held);
            return fail(put_failure(refused));
        }
        case Kind::Unavailable:
        case Kind::Transport: {
            auto fetched = first.refetch();
            if (fetched && *fetched) {
                auto found = a_held_key_opens(enrol, **fetched, *minted);
                if (found && *found) return keep_what_landed(enrol, std::move(**found), created.code);
            }
            return fail(put_failure(refused));
        }
        case Kind::GenerationConflict: return lost_the_create_race(enrol, first, *minted, held, created.code);
        default: return fail(put_failure(refused));
    }
}

EnrolStepResult<Opened> recover(const Enrol& enrol, const RecoveryCode& code) {
    auto fetched = enrol.relay.fetch_keyset();
    if (!fetched) return fail(sync::from_drive(DriveError(fetched.error())));
    if (!*fetched) return Opened();
    auto keyset = Keyset::decode((*fetched)->body);
    if (!keyset) return fail(keyset_undecodable(keyset.error()));
    auto opened = keyset->open_with_recovery(enrol.account, code);
    if (!opened) return Opened();

    auto fresh = QV_TRY(fresh_device_key(enrol));
    keyset->add_device_wrap(*opened, enrol.device, fresh);
    const SealedKeyset sealed{keyset->generation, keyset->encode()};
    auto put = enrol.relay.put_keyset(sealed, (*fetched)->generation);
    // The relay may hold this device's wrap now while the key waits to be
    // kept: a failure injected here reads as the answer lost on the way, and
    // the next recovery wraps a new key for the same id over it.
    if (put)
        if (auto e = quorvane_support::faults::point_error("enrol.recovery_put_landed"))
            put = fail(RelayError::transport(e.message()));
    if (!put) return fail(sync::from_drive(DriveError(put.error())));
    QV_TRY_VOID(auth::store_device_key(enrol.keychain, enrol.account, fresh));
    QV_TRY_VOID(auth::store_account_key(enrol.keychain, enrol.account, *opened));
    return Opened(Enrolled{std::move(*opened), std::nullopt});
}

EnrolStepResult<void> adopt_paired(const Enrol& enrol, const AccountKey& account_key) {
    auto fresh = fresh_device_key(enrol);
    if (!fresh) return fail(fresh.error());
    auto published = quorvane_sync::pairing::publish_wrap(enrol.relay, account_key, enrol.device, *fresh);
    // The relay may hold this device's wrap now while its key is not kept
    // yet: a failure injected here reads as the answer lost on the way, and
    // the next pairing wraps a new key for the same id over it.
    if (published)
        if (auto e = quorvane_support::faults::point_error("pair.wrap_published"))
            published = fail(quorvane_sync::pairing::PairError::from_relay(RelayError::transport(e.message())));
    if (!published) return fail(pair_err(published.error()));
    QV_TRY_VOID(auth::store_device_key(enrol.keychain, enrol.account, *fresh));
    (void)quorvane_support::faults::point("pair.device_key_stored");
    QV_TRY_VOID(auth::store_account_key(enrol.keychain, enrol.account, account_key));
    (void)quorvane_support::faults::point("pair.account_key_stored");
    return {};
}

}  // namespace quorvane::sync_client
