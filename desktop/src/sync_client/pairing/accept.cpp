// The joining side takes the account key from the authorizing device's
// answer, proves it, adopts it and lands.
//
// Order of what cannot be undone: the key is proved before anything is
// stored; the device id is chosen (or a waiting move's taken) and the
// pairing noted before this device's wrap is published; the keys are stored
// only after the relay took the wrap; the session is deleted only after the
// keys are stored; landing comes last and may fail without losing the key.
#include <utility>

#include <quorvane_sync/backup.hpp>
#include <quorvane_sync/pairing.hpp>

#include "auth/auth_state.hpp"
#include "quorvane_support/faults.hpp"
#include "state/notebook_state.hpp"
#include "sync/candidate.hpp"
#include "sync_client/turning_on/consent_command.hpp"
#include "sync_client/drive/cycle.hpp"
#include "sync_client/turning_on/enable.hpp"
#include "sync_client/turning_on/enrol.hpp"
#include "sync_client/turning_on/finish.hpp"
#include "sync_client/hub/health.hpp"
#include "sync_client/hub/join_path.hpp"
#include "sync_client/turning_on/landing.hpp"
#include "sync_client/hub/pair_failure.hpp"
#include "sync_client/pairing/pairing.hpp"
#include "sync_client/pairing/steps.hpp"
#include "sync_client/hub/pause.hpp"
#include "sync_client/relay/relay_http.hpp"
#include "sync_client/relay/step_relay.hpp"
#include "sync_client/devices/retired.hpp"
#include "sync_client/hub/status.hpp"
#include "sync_client/hub/sync_state.hpp"
#include "sync_client/turning_on/turn_on.hpp"

namespace quorvane::sync_client {

namespace {

using error::BridgeError;
using error::PairFailure;
using quorvane_support::fail;
using quorvane_sync::pairing::PairError;
namespace candidate = sync::candidate;

// An answer that cannot come from an honest authorizing device, or that
// does not open what the account sealed: no later step of this session can
// succeed, so it goes from the slot and from the relay.
bool hostile(const PairError& error) {
    using Kind = PairError::Kind;
    switch (error.kind) {
        case Kind::Code:
        case Kind::Session:
        case Kind::NonContributory:
        case Kind::Crypto:
        case Kind::DigitsDiffer:
        case Kind::WrongAccount:
            return true;
        default:
            return false;
    }
}

// The joining pairing in the slot; with the slot's lock held.
JoiningPairing* joining_in(std::optional<Pairing>& slot) {
    return slot ? std::get_if<JoiningPairing>(&slot->side) : nullptr;
}

// What the key step under the drive gate leaves for the rest of the accept.
struct Adopted {
    quorvane_sync::DeviceId device;
};

PairingResult<Adopted> adopt_under_the_gate(const States& three, const EntryTicket& ticket,
                                            const quorvane_sync::relay::SyncRelay& relay,
                                            const AccountId& account, const std::optional<MoveJoin>& move,
                                            const quorvane_sync::relay::PairSessionId& session,
                                            const AccountKey& key) {
    auth::AuthState& auth = *three.auth;
    SyncState& sync = *three.sync;
    state::NotebookState& notebook = *three.notebook;
    auto gate = sync.hold_drive_gate();
    QV_TRY_VOID(ticket.still_good(notebook, auth));
    QV_TRY_VOID(file_retired(auth, account.text()));

    std::optional<turn_on::DoorDevice> door;
    std::optional<DeviceId> device;
    if (move) {
        device = DeviceId::parse(move->key);
        if (!device) return fail(BridgeError::sync(turn_on::kKeptIdUnparsable));
        QV_TRY_VOID(candidate::remember(notebook.path(), account.text(), device->text()));
    } else {
        if (auto dropped = join_path::drop_stale(notebook); !dropped)
            return fail(BridgeError::sync(kStaleStashStays + dropped.error().message()));
        door = QV_TRY(turn_on::door_device(notebook, account));
        device = door->device;
    }

    // Best effort: the notices announce the join once the device landed.
    (void)notebook.with_conn([&](state::Connection& writer) {
        return quorvane_sync::backup::notices::note_pairing(writer, account, session);
    });

    const Enrol enrol{relay, auth.keychain(), account, *device};
    if (auto adopted = adopt_paired(enrol, key); !adopted) {
        if (door) turn_on::door_stopped(auth, notebook, account, door->fresh);
        return fail(std::move(adopted).error());
    }
    candidate::no_code_owed(notebook.path(), account.text());
    (void)ticket.keep_key(sync, notebook, auth, account, key);
    return Adopted{std::move(*device)};
}

quorvane_support::Result<void, DriveFailure> land(const States& three, const EntryTicket& ticket,
                                                  const std::string& api_base, const AccountId& account) {
    if (auto resumed = set_paused(three.notebook->path(), false); !resumed) return fail(local(resumed.error()));
    return land_with(three, ticket, account, api_base, std::nullopt);
}

}  // namespace

PairingResult<SyncEnableDto> pair_accept(const States& three, const std::string& api_base) {
    auth::AuthState& auth = *three.auth;
    SyncState& sync = *three.sync;
    state::NotebookState& notebook = *three.notebook;
    const EntryTicket ticket = EntryTicket::take(notebook, auth);
    if (auto refused = consent::needs_consent_answer(notebook, sync, auth)) return std::move(*refused);
    const auto account = account_id(auth);
    if (!account) return fail(to_bridge(PairFailure::SignedOut));
    {
        PairingLock slot_lock = sync.pairing().lock_slot();
        auto& slot = sync.pairing().slot();
        if (const auto* joining = joining_in(slot); joining && joining->account != account->text()) {
            slot.reset();
            return fail(to_bridge(PairFailure::Cancelled));
        }
    }
    const std::optional<MoveJoin> move = sync.moves().moving_for(account->text(), ticket.epoch);
    if (!move)
        if (const auto refused = pairing_refusal(notebook)) return fail(to_bridge(*refused));

    auto client = QV_TRY(pair_client(auth, sync, api_base));
    quorvane_sync::relay::PairSessionId session{};
    {
        PairingLock slot_lock = sync.pairing().lock_slot();
        auto& slot = sync.pairing().slot();
        auto* joining = joining_in(slot);
        if (!joining) return fail(to_bridge(PairFailure::Cancelled));
        session = joining->machine.session().session_id;
        auto fetched = client.session(session);
        if (!fetched) return fail(pair_failed(slot, PairError::from_relay(std::move(fetched).error())));
        if (!fetched->sealed) return answer_of(notebook, sync, auth, "pending");
    }

    sync.clear_halt();
    UnderWay under_way(sync);

    auto proof = quorvane_sync::pairing::collect_proof(client);
    if (!proof) return fail(relay_err(proof.error()));
    if (!*proof) {
        // Nothing of the account to prove a key against: no key is taken
        // on trust, and the session goes.
        cancel_pairing_locked(sync, client);
        return fail(to_bridge(PairFailure::Mismatch));
    }

    std::optional<AccountKey> key;
    {
        PairingLock slot_lock = sync.pairing().lock_slot();
        auto& slot = sync.pairing().slot();
        auto* joining = joining_in(slot);
        if (!joining) return fail(to_bridge(PairFailure::Cancelled));
        auto accepted = joining->machine.accept(client, &**proof, static_cast<std::int64_t>(now_ms()));
        if (!accepted) {
            if (hostile(accepted.error())) {
                std::optional<Pairing> taken = std::exchange(slot, std::nullopt);
                taken->cancel_at(client);
                return fail(pair_err(accepted.error()));
            }
            return fail(pair_failed(slot, accepted.error()));
        }
        if (!*accepted) return answer_of(notebook, sync, auth, "pending");
        if (!(*accepted)->proved) {
            std::optional<Pairing> taken = std::exchange(slot, std::nullopt);
            taken->cancel_at(client);
            return fail(to_bridge(PairFailure::Mismatch));
        }
        key = std::move((*accepted)->key);
    }
    QV_TRY_VOID(ticket.still_good(notebook, auth));

    QV_TRY_VOID(adopt_under_the_gate(three, ticket, client, *account, move, session, *key));
    if (!move) sync.hooks().settings_enrolled();
    cancel_pairing_locked(sync, client);
    (void)quorvane_support::faults::point("pair.session_cancelled");

    if (move) {
        sync.moves().key_opened();
        return answer_of(notebook, sync, auth, "moveKeyReady");
    }
    if (full_for_a_joiner(auth, notebook, account->text(), client, relay::HttpStepRelay(api_base)))
        return fail(BridgeError::pairing_at_limit(relay_device_limit(client)));
    auto landed = land(three, ticket, api_base, *account);
    sync.drive_memory().arm_put_back();
    if (landed) return answer_of(notebook, sync, auth, "rejoined");
    const DriveFailure& failure = landed.error();
    if (failure.limit) return fail(BridgeError::pairing_at_limit(*failure.limit));
    if (failure.error.is(BridgeError::Variant::Busy)) return fail(failure.error);
    return fail(to_bridge(PairFailure::KeyKept));
}

}  // namespace quorvane::sync_client
