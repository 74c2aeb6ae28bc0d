/*
 * Finds or makes the device id, device key and account key that a move commits with.
 * Door::key_step takes keys a pairing has just stored if there are any; otherwise it reads the
 * local slots, asks the relay for the sealed keyset and then mints, keeps the candidate or
 * publishes a new identity. The slots and the candidate marker are shared with later runs, so the
 * order in which they are written decides what an interrupted move leaves behind. Nothing here
 * touches the notebook's installed identity, which is only read.
 */
#include <utility>
#include <vector>

#include <quorvane_sync/backup.hpp>
#include <quorvane_sync/crypto.hpp>
#include <quorvane_sync/pairing.hpp>

#include "auth/auth_state.hpp"
#include "auth/key_slots.hpp"
#include "auth/randomness.hpp"
#include "state/notebook_state.hpp"
#include "sync/candidate.hpp"
#include "sync_client/hub/health.hpp"
#include "sync_client/moves/door.hpp"
#include "sync_client/moves/installed_id.hpp"
#include "sync_client/devices/retired.hpp"
#include "sync_client/devices/room.hpp"
#include "sync_client/hub/status.hpp"

namespace quorvane::sync_client::moves {

namespace {

using quorvane_support::fail;
using quorvane_sync::AccountKey;
using quorvane_sync::DeviceId;
using quorvane_sync::DeviceKey;
using quorvane_sync::crypto::keyset::Keyset;
namespace wire = quorvane_sync::relay;

Stop relay_stop(const wire::RelayError& error) { return Stop::of_failure(classify(wire::DriveError(error))); }

// The device id the keyset opened with, and the account key it gave.
struct KeyStepOpened {
    AccountKey key;
    // True only when the candidate's id did the opening; open_the_keyset lets a different account
    // key replace the kept one, or the candidate be kept, on no other ground.
    bool with_candidate = false;
};

// Tries one device key under up to three ids, and the first that opens wins. If the candidate's id
// fails and the retired one opens, the account key is recovered but with_candidate stays false, so
// key_step goes on to publish a new id.
std::optional<KeyStepOpened> key_step_open(const Keyset& keyset, const DeviceKey& key,
                                           const std::optional<DeviceId>& candidate,
                                           const std::optional<DeviceId>& retired,
                                           const std::optional<DeviceId>& bound) {
    if (candidate)
        if (auto opened = keyset.open_with_device(*candidate, key)) return KeyStepOpened{std::move(*opened), true};
    if (retired)
        if (auto opened = keyset.open_with_device(*retired, key)) return KeyStepOpened{std::move(*opened), false};
    if (bound)
        if (auto opened = keyset.open_with_device(*bound, key)) return KeyStepOpened{std::move(*opened), false};
    return std::nullopt;
}

// What this device holds for the account before the relay is asked.
struct HeldForAccount {
    std::optional<sync::candidate::Candidate> candidate;
    // An empty optional here means that the slot was read and held nothing; a slot that can't be
    // read ends the move in held_for_account.
    std::optional<DeviceKey> device;
    std::optional<AccountKey> account;
    std::optional<DeviceId> retired;
    std::optional<DeviceKey> legacy;  // read only when no device key is held
};

// The keys a pairing this move asked for stored when it opened the keyset;
// nothing when no such pairing opened it (or the first pass failed).
std::optional<MoveResult<Keys>> keys_a_pairing_stored(Door& door, auth::SecretStore& slots,
                                                      const std::optional<AccountKey>& failed) {
    const auto joined = door.sync.moves().moving_for(door.account.text(), door.ticket.epoch);
    // After a failed first pass these stored keys would bring back the identity just refused, so
    // the ordinary path is taken instead.
    if (!joined || !joined->opened || failed) return std::nullopt;
    auto device_key = auth::load_device_key(slots, door.account);
    auto account_key = auth::load_account_key(slots, door.account);
    // The pairing is marked as opened, so both keys must be there; an empty slot is as unexpected
    // as an unreadable one.
    if (!device_key || !account_key || !*device_key || !*account_key) return fail(Stop::unexpected());
    return Keys{joined->key, std::move(**device_key), std::move(**account_key), std::nullopt};
}

// An unreadable slot stops the move rather than passing for an empty one. Otherwise
// open_the_keyset could store a new account key over one it never got to compare.
MoveResult<HeldForAccount> held_for_account(Door& door, auth::SecretStore& slots) {
    HeldForAccount held;
    auto candidate = sync::candidate::entry(door.notebook.path(), door.account.text());
    if (!candidate) return fail(Stop::unexpected());
    held.candidate = std::move(*candidate);
    auto device = auth::load_device_key(slots, door.account);
    if (!device) return fail(Stop::unexpected());
    held.device = std::move(*device);
    auto stored = auth::load_account_key(slots, door.account);
    if (!stored) return fail(Stop::unexpected());
    held.account = std::move(*stored);
    auto retired = auth::retired_device(slots, door.account);
    if (!retired) return fail(Stop::unexpected());
    held.retired = std::move(*retired);
    if (!held.device) {
        auto read = auth::load_legacy_device_key(slots);
        if (!read) return fail(Stop::other(read.error()));
        held.legacy = std::move(*read);
    }
    return held;
}

// The sealed keyset the relay holds, if any. An unattended run asks for it
// before anything else; departed rows come off between; a relay with no room
// for this device ends the move.
MoveResult<std::optional<wire::SealedKeyset>> keyset_at_relay(Door& door, auth::SecretStore& slots,
                                                              const wire::SyncRelay& first,
                                                              const MoveSources& sources) {
    std::optional<wire::SealedKeyset> sealed;
    // Asking first means that an unattended run on an account without a keyset ends here, before
    // any row is removed, and never reaches the minting in key_step.
    if (door.automatic) {
        auto fetched = first.fetch_keyset();
        if (!fetched) return fail(relay_stop(fetched.error()));
        if (!*fetched) return fail(Stop::word(outcome::kNeedsPerson));
        sealed = std::move(**fetched);
    }
    // Comes before the room check so that rows freed here no longer count against this device.
    if (sources.steps)
        sources.steps->removing_left_rows(door.account_state, [&](const wire::SyncRelay& quick) {
            remove_left_rows(quick, slots, door.account.text(), std::nullopt);
        });
    if (!door.automatic) {
        auto fetched = first.fetch_keyset();
        if (!fetched) return fail(relay_stop(fetched.error()));
        if (*fetched) sealed = std::move(**fetched);
    }
    // In a merge back this device may already have a row of its own, which is named here so that
    // the room check can set it aside.
    std::optional<wire::RelayDeviceId> besides;
    if (door.kind == MoveKind::MergeBack)
        if (auto row = this_device(door.notebook)) besides = wire::RelayDeviceId{*row};
    if (room::no_room_besides(first, besides)) {
        // Asked only to report the limit. If this call fails the move is still refused, just
        // without the number.
        auto state = first.state();
        DriveFailure full{health::kDeviceLimit, BridgeError::sync("the account has no room for this device"),
                          std::nullopt, std::nullopt};
        if (state) full.limit = state->device_limit;
        return fail(Stop::of_failure(full));
    }
    return sealed;
}

// The candidate's device id as the move read it.
struct CandidateView {
    std::optional<DeviceId> id;
    std::optional<std::string> text;
    // Stays false unless the candidate's id parsed, so a debt is never carried without an id.
    bool code_owed = false;
};

// The account key the keyset opened with, the device key that opened it,
// and the candidate's id when that is the identity to keep.
struct OpenedKeyset {
    AccountKey key;
    std::optional<DeviceKey> chosen;
    // Empty means that key_step must publish a new identity, even though the keyset opened.
    std::optional<std::string> keep;
};

// Picks the device key that opens the keyset (a minting key for the
// candidate first, then the held or legacy key) and stores what it opened.
MoveResult<OpenedKeyset> open_the_keyset(Door& door, auth::SecretStore& slots, const Keyset& keyset,
                                         const HeldForAccount& held, const CandidateView& candidate,
                                         const std::optional<std::string>& installed) {
    std::optional<DeviceKey> chosen;
    bool from_minting = false;
    // Several minting keys may be left from earlier tries; only opening the keyset with the
    // candidate's id tells which one belongs to it, and the first that does is taken.
    if (candidate.id) {
        auto minting = auth::minting_keys(slots, door.account);
        if (!minting) return fail(Stop::other(minting.error()));
        for (auto& key : *minting) {
            if (keyset.open_with_device(*candidate.id, key)) {
                chosen = std::move(key);
                from_minting = true;
                break;
            }
        }
    }
    // The legacy key is a fallback: it was read only if no device key was held. With neither there
    // is nothing to open the keyset with, and the device has to join.
    if (!chosen) {
        if (held.device) chosen = *held.device;
        else if (held.legacy) chosen = *held.legacy;
        else return fail(door.needs_join(candidate.text));
    }

    std::optional<DeviceId> bound;
    auto binding = door.notebook.with_reader([](state::Connection& conn) { return quorvane_sync::backup::load(conn); });
    // The installed id is tried only when the notebook's own binding names this account; an id
    // bound to another account has no business in this keyset. A binding that can't be read merely
    // leaves this way out.
    if (binding && *binding && (*binding)->account == door.account && installed) bound = DeviceId::parse(*installed);
    auto opened = key_step_open(keyset, *chosen, candidate.id, held.retired, bound);
    if (!opened) return fail(door.needs_join(candidate.text));

    // A minting key becomes the device key only now that it has opened the keyset, so a stale one
    // never replaces the held key.
    if (from_minting)
        if (auto kept = auth::store_device_key(slots, door.account, *chosen); !kept)
            return fail(Stop::other(kept.error()));
    // With no account key kept there is nothing to contradict, so whatever the keyset gave is
    // stored.
    if (!held.account) {
        if (auto kept = auth::store_account_key(slots, door.account, opened->key); !kept)
            return fail(Stop::other(kept.error()));
    } else if (!(*held.account == opened->key)) {
        // Another key than the one kept: only a candidate this device
        // minted for, or whose code it still owes, may replace it.
        if (!(opened->with_candidate && (from_minting || candidate.code_owed)))
            return fail(door.needs_join(candidate.text));
        if (auto kept = auth::store_account_key(slots, door.account, opened->key); !kept)
            return fail(Stop::other(kept.error()));
    }
    std::optional<std::string> keep;
    // The candidate is kept only if it would change the identity. With "A" installed, candidate
    // "B" is kept, while candidate "A" leaves this empty and a new id is published. If the
    // installed id can't be told, the candidate is kept.
    if (opened->with_candidate && (!installed || candidate.id->text() != *installed)) keep = candidate.id->text();
    return OpenedKeyset{std::move(opened->key), std::move(chosen), std::move(keep)};
}

// A new identity of this device, published into the keyset.
MoveResult<Keys> publish_new_identity(Door& door, auth::SecretStore& slots, const wire::SyncRelay& first,
                                      AccountKey opened_key) {
    auto id = auth::new_device_id();
    if (!id) return fail(Stop::other(id.error()));
    auto secret = auth::os_entropy32();
    if (!secret) return fail(Stop::other(secret.error()));
    DeviceKey fresh = DeviceKey::enroll(*id, secret->bytes());
    // Written down before the relay learns of the id, so an interrupted publish can't leave the
    // relay with an id this device has no record of.
    if (auto kept = sync::candidate::remember(door.notebook.path(), door.account.text(), id->text()); !kept)
        return fail(Stop::other(kept.error()));
    if (auto published = quorvane_sync::pairing::publish_wrap(first, opened_key, *id, fresh); !published) {
        if (published.error().kind == quorvane_sync::pairing::PairError::Kind::Relay)
            return fail(relay_stop(published.error().relay));
        return fail(Stop::unexpected());
    }
    // The slot changes only after the relay took the wrap. If the publish fails, the earlier
    // device key is still there for the next try to open the keyset with.
    if (auto kept = auth::store_device_key(slots, door.account, fresh); !kept) return fail(Stop::other(kept.error()));
    return Keys{id->text(), std::move(fresh), std::move(opened_key), std::nullopt};
}

}  // namespace

MoveResult<Keys> Door::key_step(const wire::SyncRelay& first, const MoveSources& sources,
                                const std::optional<AccountKey>& failed, CodeSlot& code) {
    auth::SecretStore& slots = account_state.keychain();
    if (auto stored = keys_a_pairing_stored(*this, slots, failed)) return std::move(*stored);

    auto held = held_for_account(*this, slots);
    if (!held) return fail(std::move(held).error());
    auto sealed = keyset_at_relay(*this, slots, first, sources);
    if (!sealed) return fail(std::move(sealed).error());

    CandidateView candidate;
    if (held->candidate) {
        // A marker whose id doesn't parse is treated as no candidate at all.
        candidate.id = DeviceId::parse(held->candidate->device);
        if (candidate.id) {
            candidate.text = candidate.id->text();
            candidate.code_owed = held->candidate->code_owed;
        }
    }
    // No keyset at the relay means that this device is the account's first, so it mints one, under
    // the candidate's id if an earlier try left one.
    if (!*sealed) return mint(first, sources.refetch, candidate.id.has_value(), candidate.id, code);

    auto keyset = Keyset::decode((*sealed)->body);
    if (!keyset) return fail(Stop::other(keyset.error()));
    const std::optional<std::string> installed = installed_id(notebook);

    std::optional<OpenedKeyset> opened;
    // The second pass already has the account key, so nothing is opened; with no id to keep it
    // falls through to publish_new_identity.
    if (failed) {
        opened = OpenedKeyset{*failed, std::nullopt, std::nullopt};
    } else {
        auto found = open_the_keyset(*this, slots, *keyset, *held, candidate, installed);
        if (!found) return fail(std::move(found).error());
        opened = std::move(*found);
    }
    // A keyset that didn't open has returned by now, so the debt is noted only when there is an
    // account key to go on with.
    if (candidate.code_owed) code_is_owed();

    if (opened->keep) {
        // The slot is still empty if a legacy key did the opening; that key is stored as the
        // device key before the move relies on it. A slot that can't be read is left alone.
        if (auto slot = auth::load_device_key(slots, account); slot && !*slot)
            if (auto kept = auth::store_device_key(slots, account, *opened->chosen); !kept)
                return fail(Stop::other(kept.error()));
        // Reading chosen is sound because an id to keep comes only from open_the_keyset, which
        // returns a chosen key with it.
        return Keys{*opened->keep, std::move(*opened->chosen), std::move(opened->key), std::nullopt};
    }
    return publish_new_identity(*this, slots, first, std::move(opened->key));
}

}  // namespace quorvane::sync_client::moves
