/*
 * Picks the device id an enrolment uses and guards the steps around it, so that a retried turn-on
 * presents the same id and a stopped one leaves no stray entry. The installed engine's id comes
 * first, then the account's candidate entry, and a door may make a new id where a joiner may not.
 * The candidate file is the state these steps share: doors, the mint hook and the move off a
 * retired id write it, and the two clean-ups forget it. `fresh` and `from_candidate` carry to
 * those clean-ups whether the entry was there beforehand. Failures come back as results, with the
 * stop helpers turning them into answers.
 */
#include "sync_client/turning_on/turn_on.hpp"

#include <utility>

#include <quorvane_sync/backup.hpp>
#include <quorvane_sync/store.hpp>

#include "auth/auth_state.hpp"
#include "auth/randomness.hpp"
#include "quorvane_support/faults.hpp"
#include "diag/log.hpp"
#include "dto/convert.hpp"
#include "state/notebook_state.hpp"
#include "sync/candidate.hpp"
#include "sync/consent.hpp"
#include "sync/join_stash.hpp"
#include "sync_client/turning_on/enrol.hpp"
#include "sync_client/turning_on/finish.hpp"
#include "sync_client/hub/join_path.hpp"
#include "sync_client/hub/keys_again.hpp"
#include "sync_client/relay/relay_http.hpp"
#include "sync_client/hub/status.hpp"
#include "sync_client/hub/sync_state.hpp"

namespace quorvane::sync_client::turn_on {

namespace {

using error::BridgeError;
using quorvane_support::fail;
using quorvane_sync::relay::RelayError;
using Rank = sync::lock_rank::Rank;
namespace cursor = quorvane_sync::store::cursor;

// Logs the error's display text under the "sync" area. The clean-ups use it for failures they
// don't pass on to their caller.
void warn(diag::Word event, const BridgeError& error) {
    diag::warn("sync", event, {{"error", diag::Value::error(error.display())}});
}

// The candidate device recorded for the account, parsed: none without an
// entry, the parse failure when its text is not a device id.
TurnOnResult<std::optional<DeviceId>> candidate_device(state::NotebookState& notebook, const AccountId& account) {
    auto entry = sync::candidate::entry(notebook.path(), account.text());
    if (!entry) return fail(std::move(entry).error());
    if (!*entry) return std::optional<DeviceId>{};
    auto parsed = DeviceId::parse((*entry)->device);
    if (!parsed) return fail(BridgeError::sync(kKeptIdUnparsable));
    return std::optional<DeviceId>(std::move(*parsed));
}

// Whether the notebook's sync row records a relay device; a read error
// counts as no row.
bool registered_with_a_relay(state::NotebookState& notebook) {
    return notebook.with_reader([](state::Connection& conn) {
        sync::lock_rank::Held reader(Rank::NotebookReader);
        auto row = cursor::load(conn);
        return row && *row && (*row)->relay_device.has_value();
    });
}

TurnOnResult<DeviceId> new_id() {
    auto made = auth::new_device_id();
    if (!made) return fail(std::move(made).error());
    return std::move(*made);
}

}  // namespace

// Needs both an engine in the slot and a readable sync row. Without an engine the row's id is not
// used, and a read error looks the same as nothing installed, so callers go on to the candidate.
std::optional<DeviceId> installed_device(state::NotebookState& notebook) {
    return notebook.with_engine_slot([](sync::EngineSlot& slot, state::Connection& conn) -> std::optional<DeviceId> {
        sync::lock_rank::Held writer(Rank::NotebookWriter);
        if (!slot) return std::nullopt;
        auto row = cursor::load(conn);
        if (!row || !*row) return std::nullopt;
        return (*row)->device;
    });
}

TurnOnResult<DoorDevice> door_device(state::NotebookState& notebook, const AccountId& account) {
    std::optional<DeviceId> engine = installed_device(notebook);
    if (registered_with_a_relay(notebook)) {
        // The candidate was not consulted on this path, so `fresh` is false and `door_stopped`
        // will leave any entry alone.
        if (engine) return DoorDevice{std::move(*engine), false};
        auto made = QV_TRY(new_id());
        return DoorDevice{std::move(made), false};
    }
    // Read even when an engine is installed, because `fresh` depends on it and an unparsable entry
    // has to stop the door in that case too.
    auto kept = QV_TRY(candidate_device(notebook, account));
    // Settled before a new id can fill `kept`; taken any later, it would be false for an id made
    // in this very call.
    const bool fresh = !kept.has_value();
    if (!engine && !kept) kept = QV_TRY(new_id());
    DeviceId device = engine ? std::move(*engine) : std::move(*kept);
    // The id is handed out only after it is on record. If it can't be remembered the door fails,
    // since a retry could otherwise present a different id.
    if (auto remembered = sync::candidate::remember(notebook.path(), account.text(), device.text()); !remembered)
        return fail(std::move(remembered).error());
    return DoorDevice{std::move(device), fresh};
}

TurnOnResult<DeviceId> joining_device(state::NotebookState& notebook, const AccountId& account) {
    if (auto engine = installed_device(notebook)) return std::move(*engine);
    auto entry = sync::candidate::entry(notebook.path(), account.text());
    if (!entry) return fail(std::move(entry).error());
    if (*entry)
        if (auto parsed = DeviceId::parse((*entry)->device)) return std::move(*parsed);
    return fail(BridgeError::sync(kNoJoiningDevice));
}

// Later steps don't undo earlier ones: if the fetch or the opening fails, the old id stays filed
// as retired and the new id stays the candidate.
quorvane_support::Result<DeviceId, DriveFailure> off_the_retired_id(auth::AuthState& auth,
                                                                    state::NotebookState& notebook,
                                                                    const AccountId& account,
                                                                    const quorvane_sync::relay::SyncRelay& relay,
                                                                    const DeviceId& current) {
    // Filed before the new id exists: a crash between the two leaves the old
    // identity listed for its removal from the relay.
    if (auto filed = auth::retire_identity(auth.keychain(), account, current, this_device(notebook)); !filed)
        return fail(local(filed.error()));
    auto made = auth::new_device_id();
    if (!made) return fail(local(made.error()));
    if (auto kept = sync::candidate::remember(notebook.path(), account.text(), made->text()); !kept)
        return fail(local(kept.error()));
    auto keyset = relay.fetch_keyset();
    // A failed fetch is classified as a relay error, while a successful fetch that finds no keyset
    // is a local stop with its own message.
    if (!keyset) return fail(classify(quorvane_sync::relay::DriveError(std::move(keyset).error())));
    if (!*keyset) return fail(local(BridgeError::sync(kNoKeysetToComeBack)));
    // Built with the new id, so that opening the existing keyset sets up this device under that id
    // and not under the retired one.
    const Enrol enrol{relay, auth.keychain(), account, *made};
    auto opened = open_existing(enrol, (*keyset)->body);
    if (!opened) return fail(local(opened.error()));
    if (!*opened) return fail(local(BridgeError::sync(kKeptSlotDoesNotOpen)));
    // Opening the keyset is not taken as proof of a device key. It is read back, and the new id is
    // returned only when a key is there.
    auto device_key = read_device_key(auth, account);
    if (!device_key) return fail(local(device_key.error()));
    if (!*device_key) return fail(local(BridgeError::sync(kNoDeviceKeyAfterSlot)));
    return std::move(*made);
}

quorvane_support::Result<void, DriveFailure> grant_stands(state::NotebookState& notebook) {
    if (sync::consent::has_consent(notebook.path())) return {};
    return fail(not_driven(BridgeError::sync(kConsentWithdrawn)));
}

// Works in two stages: the standing must be readable before the backup guard looks at the tables.
// Nullopt means the enrolment may go ahead.
std::optional<std::string_view> enrolment_refusal(state::NotebookState& notebook) {
    using quorvane_sync::backup::BackupRefusal;
    const state::SyncStanding standing = notebook.sync_standing();
    switch (standing) {
        case state::SyncStanding::Readable: break;
        case state::SyncStanding::Damaged: return "damaged";
        case state::SyncStanding::ProbeFailed: return "failed";
        // Standings not named above also refuse, so one added later blocks an enrolment until it
        // is given a case of its own.
        default: return "unreadable";
    }
    return notebook.with_reader([&](state::Connection& conn) -> std::optional<std::string_view> {
        sync::lock_rank::Held reader(Rank::NotebookReader);
        auto admitted = quorvane_sync::backup::guard(conn, *notebook.session());
        if (admitted) return std::nullopt;
        const auto* refused = admitted.error().get_if<quorvane_sync::SyncError::NotBackupAccount>();
        // The guard failed for a reason other than the account, such as a read error, so no
        // account-related word would be true.
        if (!refused) return "failed";
        switch (refused->refusal) {
            case BackupRefusal::OtherAccount: return "otherAccount";
            case BackupRefusal::SignedOut:
            // An unknown session gets the same word as a signed-out one.
            case BackupRefusal::SessionUnknown: return "signIn";
            case BackupRefusal::Unproven: return "needsStartOver";
            case BackupRefusal::RelayBehind: return "relayBehind";
            default: return "failed";
        }
    });
}

// A key that couldn't be read is an error, not `false`, so callers can tell "not held" from
// "couldn't look".
TurnOnResult<bool> holds_the_keys(auth::AuthState& auth, SyncState& sync, const AccountId& account) {
    auth.ask_for_keys_again(true);
    // A failed move is only logged: the two reads below still decide the answer.
    if (auto moved = sync.keys().move_old_keys(auth, account); !moved) warn("old_key_items_couldnt_be_read_yet", moved.error());
    const bool account_key = QV_TRY(sync.keys().holds_account_key(auth, account));
    if (!account_key) return false;
    const auto device_key = QV_TRY(read_device_key(auth, account));
    return device_key.has_value();
}

void door_stopped(auth::AuthState& auth, state::NotebookState& notebook, const AccountId& account, bool fresh) {
    if (!fresh) return;
    auto device_key = read_device_key(auth, account);
    // Besides a key that is present, a key that couldn't be read keeps the entry too, because
    // forgetting it could lose the id that key belongs to.
    if (!device_key || *device_key) return;
    if (auto gone = sync::candidate::forget(notebook.path(), account.text()); !gone)
        warn("stopped_doors_marker_stays", gone.error());
}

TurnOnStop stopped(const BridgeError& error, bool changed) {
    warn("turn_on_stopped", error);
    return TurnOnStop{"failed", health::kUnexpected, changed};
}

TurnOnStop kept_id_unparsable(bool changed) { return stopped(BridgeError::sync(kKeptIdUnparsable), changed); }

TurnOnStop client_failed(const BridgeError& error, bool changed) {
    return TurnOnStop{"failed", client_failure(error).health, changed};
}

// Takes no `changed` argument: once the keyset has opened, the answer is a change whatever failed
// afterwards.
TurnOnStop stopped_after_keyset_opened(const BridgeError& error) {
    warn("turn_on_stopped_after_its_keyset_opened", error);
    return TurnOnStop{"failed", health::kUnexpected, true};
}

TurnOnResult<void> mint_hook(auth::AuthState& auth, state::NotebookState& notebook, const EntryTicket& ticket,
                             const AccountId& account, const DeviceId& device, Minting& minting) {
    // Kept in a local until the ticket passes its second check, so a refusal releases the hold on
    // return and `minting` stays untouched.
    auto hold = notebook.hold_join(ticket.door);
    if (!hold) return fail(BridgeError::busy(kLeavingOrEmptied));
    // The door can still be open while a sign-out has begun: nothing is
    // minted for an account this device is leaving.
    QV_TRY_VOID(ticket.still_good(notebook, auth));
    minting.hold.reset();
    minting.hold.emplace(std::move(*hold));

    const auto stash = sync::join_stash::JoinStash::beside(notebook.path());
    // A waiting stash is kept as it is. It may hold rows set aside by an earlier attempt, and
    // saving again would replace them.
    if (!stash.waits()) {
        const auto now = QV_TRY(dto::host_now());
        // On the reader, a window at a time: a page write meanwhile is a row
        // the seeding reads again, a deletion is dropped from the stash.
        if (auto saved = join_path::stash_rows(notebook, stash, now); !saved) return fail(std::move(saved).error());
        (void)quorvane_support::faults::point("turn_on.stash_saved");
    }
    // Set before the record is written, so `began` is true even if writing it fails. A failure
    // while stashing leaves it false, although the hold is already in `minting`.
    minting.began = true;
    return sync::candidate::remember_minting(notebook.path(), account.text(), device.text());
}

quorvane_sync::relay::RelayResult<std::optional<quorvane_sync::relay::SealedKeyset>> refetch(
    auth::AuthState& auth, const std::string& api_base, std::uint64_t epoch) {
    auto client = relay::client_with_margin(auth, api_base, 0);
    if (!client) return fail(RelayError::transport(client.error().display()));
    // Compares the epoch of the token last issued to this client with the turn-on's. With no token
    // issued yet it says false, which is why the check after the fetch is needed as well.
    const auto moved = [&] {
        const auto issued = client->issued();
        return issued && issued->second != epoch;
    };
    if (moved()) return fail(RelayError::of(RelayError::Kind::Unauthorized));
    auto fetched = client->fetch_keyset();
    // A renewal inside the fetch may have issued a token of another session.
    if (moved()) return fail(RelayError::of(RelayError::Kind::Unauthorized));
    return fetched;
}

// Unlike `door_stopped`, this doesn't look for a device key: where the entry came from decides
// alone. A failed removal is logged and the entry stays.
void refused_clean_up(state::NotebookState& notebook, const AccountId& account, bool from_candidate) {
    if (from_candidate) return;
    if (auto gone = sync::candidate::forget(notebook.path(), account.text()); !gone)
        warn("refused_turn_ons_marker_stays", gone.error());
}

}  // namespace quorvane::sync_client::turn_on
