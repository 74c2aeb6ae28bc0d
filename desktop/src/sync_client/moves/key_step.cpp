#include <utility>
#include <vector>

#include <quorvane_sync/backup_binding.hpp>
#include <quorvane_sync/crypto/keyset.hpp>
#include <quorvane_sync/pairing.hpp>

#include "auth/auth_state.hpp"
#include "auth/key_slots.hpp"
#include "auth/randomness.hpp"
#include "state/notebook_state.hpp"
#include "sync/candidate.hpp"
#include "sync_client/drive/health.hpp"
#include "sync_client/moves/door.hpp"
#include "sync_client/moves/installed_id.hpp"
#include "sync_client/retired.hpp"
#include "sync_client/devices/room.hpp"
#include "sync_client/status.hpp"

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
    bool with_candidate = false;
};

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

}  // namespace

MoveResult<Keys> Door::key_step(const wire::SyncRelay& first, const MoveSources& sources,
                                const std::optional<AccountKey>& failed, CodeSlot& code) {
    auth::SecretStore& slots = account_state.keychain();

    // A pairing this move asked for opened the keyset: its keys are stored.
    if (const auto joined = sync.moving_for(account.text(), ticket.epoch); joined && joined->opened && !failed) {
        auto device_key = auth::load_device_key(slots, account);
        auto account_key = auth::load_account_key(slots, account);
        if (!device_key || !account_key || !*device_key || !*account_key) return fail(Stop::unexpected());
        return Keys{joined->key, std::move(**device_key), std::move(**account_key), std::nullopt};
    }

    // What this device holds for the account.
    auto candidate = sync::candidate::entry(notebook.path(), account.text());
    if (!candidate) return fail(Stop::unexpected());
    auto held_device = auth::load_device_key(slots, account);
    if (!held_device) return fail(Stop::unexpected());
    auto stored = auth::load_account_key(slots, account);
    if (!stored) return fail(Stop::unexpected());
    auto retired = auth::retired_device(slots, account);
    if (!retired) return fail(Stop::unexpected());
    std::optional<DeviceKey> legacy;
    if (!*held_device) {
        auto read = auth::load_legacy_device_key(slots);
        if (!read) return fail(Stop::other(read.error()));
        legacy = std::move(*read);
    }

    // The relay: an unattended run asks for the keyset before anything else.
    std::optional<wire::SealedKeyset> sealed;
    if (automatic) {
        auto fetched = first.fetch_keyset();
        if (!fetched) return fail(relay_stop(fetched.error()));
        if (!*fetched) return fail(Stop::word(outcome::kNeedsPerson));
        sealed = std::move(**fetched);
    }
    if (sources.steps)
        sources.steps->removing_left_rows(account_state, [&](const wire::SyncRelay& quick) {
            remove_left_rows(quick, slots, account.text(), std::nullopt);
        });
    if (!automatic) {
        auto fetched = first.fetch_keyset();
        if (!fetched) return fail(relay_stop(fetched.error()));
        if (*fetched) sealed = std::move(**fetched);
    }
    std::optional<wire::RelayDeviceId> besides;
    if (kind == MoveKind::MergeBack)
        if (auto row = this_device(notebook)) besides = wire::RelayDeviceId{*row};
    if (room::no_room_besides(first, besides)) {
        auto state = first.state();
        DriveFailure full{health::kDeviceLimit, BridgeError::sync("the account has no room for this device"),
                          std::nullopt, std::nullopt};
        if (state) full.limit = state->device_limit;
        return fail(Stop::of_failure(full));
    }
    const std::optional<sync::candidate::Candidate> entry = *candidate;
    const std::optional<DeviceId> candidate_id = entry ? DeviceId::parse(entry->device) : std::nullopt;
    const std::optional<std::string> candidate_text =
        candidate_id ? std::optional<std::string>(candidate_id->text()) : std::nullopt;
    if (!sealed) return mint(first, sources.refetch, candidate_id.has_value(), candidate_id, code);

    auto keyset = Keyset::decode(sealed->body);
    if (!keyset) return fail(Stop::other(keyset.error()));
    const std::optional<std::string> installed = installed_id(notebook);

    std::optional<AccountKey> opened_key;
    std::optional<DeviceKey> chosen;
    std::optional<std::string> keep;
    const bool code_owed = candidate_id && entry->code_owed;
    if (failed) {
        opened_key = *failed;
    } else {
        bool to_store = false;
        bool from_minting = false;
        if (candidate_id) {
            auto minting = auth::minting_keys(slots, account);
            if (!minting) return fail(Stop::other(minting.error()));
            for (auto& key : *minting) {
                if (keyset->open_with_device(*candidate_id, key)) {
                    chosen = std::move(key);
                    to_store = from_minting = true;
                    break;
                }
            }
        }
        if (!chosen) {
            if (*held_device) chosen = **held_device;
            else if (legacy) chosen = *legacy;
            else return fail(needs_join(candidate_text));
        }

        std::optional<DeviceId> bound;
        auto binding = notebook.with_reader([](state::Connection& conn) { return quorvane_sync::backup::load(conn); });
        if (binding && *binding && (*binding)->account == account && installed) bound = DeviceId::parse(*installed);
        auto opened = key_step_open(*keyset, *chosen, candidate_id, *retired, bound);
        if (!opened) return fail(needs_join(candidate_text));

        if (to_store)
            if (auto kept = auth::store_device_key(slots, account, *chosen); !kept) return fail(Stop::other(kept.error()));
        if (!*stored) {
            if (auto kept = auth::store_account_key(slots, account, opened->key); !kept)
                return fail(Stop::other(kept.error()));
        } else if (!(**stored == opened->key)) {
            // Another key than the one kept: only a candidate this device
            // minted for, or whose code it still owes, may replace it.
            if (!(opened->with_candidate && (from_minting || code_owed))) return fail(needs_join(candidate_text));
            if (auto kept = auth::store_account_key(slots, account, opened->key); !kept)
                return fail(Stop::other(kept.error()));
        }
        if (opened->with_candidate && (!installed || candidate_id->text() != *installed)) keep = candidate_id->text();
        opened_key = std::move(opened->key);
    }
    if (code_owed) code_is_owed();

    if (keep) {
        if (auto slot = auth::load_device_key(slots, account); slot && !*slot)
            if (auto kept = auth::store_device_key(slots, account, *chosen); !kept)
                return fail(Stop::other(kept.error()));
        return Keys{*keep, std::move(*chosen), std::move(*opened_key), std::nullopt};
    }

    // A new identity of this device, published into the keyset.
    auto id = auth::new_device_id();
    if (!id) return fail(Stop::other(id.error()));
    auto secret = auth::os_entropy32();
    if (!secret) return fail(Stop::other(secret.error()));
    DeviceKey fresh = DeviceKey::enroll(*id, secret->bytes());
    if (auto kept = sync::candidate::remember(notebook.path(), account.text(), id->text()); !kept)
        return fail(Stop::other(kept.error()));
    if (auto published = quorvane_sync::pairing::publish_wrap(first, *opened_key, *id, fresh); !published) {
        if (published.error().kind == quorvane_sync::pairing::PairError::Kind::Relay)
            return fail(relay_stop(published.error().relay));
        return fail(Stop::unexpected());
    }
    if (auto kept = auth::store_device_key(slots, account, fresh); !kept) return fail(Stop::other(kept.error()));
    return Keys{id->text(), std::move(fresh), std::move(*opened_key), std::nullopt};
}

}  // namespace quorvane::sync_client::moves
