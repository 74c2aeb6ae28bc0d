// The decisions that turning sync on, pairing, recovery and account moves
// share around an enrolment: which device id this device presents for an
// account, whether consent still stands, whether the notebook's sync tables
// allow an enrolment at all, whether this device already holds the
// account's keys; and the steps the turn-on runs while it holds the drive
// gate (the mint hook, the refetch, the stop answers, the clean-up after a
// refusal).
//
// A device id is remembered as the account's turn-on candidate before any
// key is minted for it, so a retried turn-on presents the same id. The mint
// hook sets the notebook's rows aside and records that a recovery code is
// owed before the first keyset is minted, so a crash after the mint leaves
// both behind for the next launch.
//
// Locks: the writer lock only to read the installed engine's id and, in the
// mint hook, around reading the rows and saving the stash; the candidate
// file's own lock inside the candidate operations. Nothing here takes the
// drive gate: the turn-on holds it around the steps that need it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "error/bridge_error.hpp"
#include "quorvane_support/result.hpp"
#include "quorvane_sync/sync.hpp"
#include "state/door.hpp"
#include "sync_client/hub/health.hpp"
#include "sync_client/hub/states_fwd.hpp"

namespace quorvane::sync_client {

struct EntryTicket;

namespace turn_on {

using quorvane_sync::AccountId;
using quorvane_sync::DeviceId;
template <class T>
using TurnOnResult = quorvane_support::Result<T, error::BridgeError>;

inline constexpr const char* kKeptIdUnparsable = "a kept device id doesn't parse";
inline constexpr const char* kNoJoiningDevice = "no device id after a door's key step";
inline constexpr const char* kNoKeysetToComeBack = "no keyset to come back through";
inline constexpr const char* kKeptSlotDoesNotOpen = "the kept slot doesn't open this account";
inline constexpr const char* kNoDeviceKeyAfterSlot = "no device key after the kept slot";

// The id a door (pairing's accept, recovery) enrols with, and whether the
// account's candidate was consulted and held no device.
struct DoorDevice {
    DeviceId device;
    bool fresh = false;
};

// A notebook whose identity a relay registered keeps its engine's id and
// remembers nothing. Otherwise the engine's id, else the candidate's, else a
// new one, remembered as the account's candidate.
TurnOnResult<DoorDevice> door_device(state::NotebookState& notebook, const AccountId& account);
// The engine's id, else the candidate's; a joiner never makes one up.
TurnOnResult<DeviceId> joining_device(state::NotebookState& notebook, const AccountId& account);
// The installed engine's device id, read under the writer lock.
std::optional<DeviceId> installed_device(state::NotebookState& notebook);

// Files `current` as retired in the keychain, then moves this device to a
// new id remembered as the candidate, and opens the keyset through the kept
// slot of the retired identity, which wraps the account key for the new id.
quorvane_support::Result<DeviceId, DriveFailure> off_the_retired_id(auth::AuthState& auth,
                                                                    state::NotebookState& notebook,
                                                                    const AccountId& account,
                                                                    const quorvane_sync::relay::SyncRelay& relay,
                                                                    const DeviceId& current);

// The consent marker still lies beside the notebook; else "notDriven".
quorvane_support::Result<void, DriveFailure> grant_stands(state::NotebookState& notebook);

// Why this notebook's sync tables refuse an enrolment, from its standing
// and, when they are readable, the backup admission: "damaged", "failed",
// "unreadable", "otherAccount", "signIn", "needsStartOver", "relayBehind".
std::optional<std::string_view> enrolment_refusal(state::NotebookState& notebook);

// Whether this device holds the account key and its own device key for the
// account, the keychain asked again first.
TurnOnResult<bool> holds_the_keys(auth::AuthState& auth, SyncState& sync, const AccountId& account);

// After a door's enrolment failed: a candidate the door itself wrote goes
// again while this device holds no device key for the account.
void door_stopped(auth::AuthState& auth, state::NotebookState& notebook, const AccountId& account, bool fresh);

// --- under the drive gate

// Why a turn-on stopped, as its answer carries it.
struct TurnOnStop {
    std::string outcome;
    std::string detail;
    bool changed = false;
};
// "failed"/"unexpected", logged WARN "turn_on_stopped".
TurnOnStop stopped(const error::BridgeError& error, bool changed);
// A kept device id that does not parse, answered as `stopped`.
TurnOnStop kept_id_unparsable(bool changed);
// "failed" with the client failure's word; nothing logged.
TurnOnStop client_failed(const error::BridgeError& error, bool changed);
// "failed"/"unexpected" once the keyset opened (changed), logged WARN
// "turn_on_stopped_after_its_keyset_opened".
TurnOnStop stopped_after_keyset_opened(const error::BridgeError& error);

// What the mint hook leaves for the rest of the turn-on: the join hold,
// kept until the landing, and whether minting began.
struct Minting {
    std::optional<state::JoinHold> hold;
    bool began = false;
};

// Before the first keyset of the account is minted for `device`: takes the
// join hold (the turn-on's ticket must still stand: a sign-out or emptying
// that began since refuses it, busy), saves the notebook's rows as the join
// stash unless one waits, and records the turn-on as minting, so the
// candidate says a recovery code is owed.
TurnOnResult<void> mint_hook(auth::AuthState& auth, state::NotebookState& notebook, const EntryTicket& ticket,
                             const AccountId& account, const DeviceId& device, Minting& minting);

// The keyset fetched again after a first device's put went unanswered: a
// client that cannot be made is Transport with its error's text; a session
// renewed into another epoch than the turn-on's is Unauthorized.
quorvane_sync::relay::RelayResult<std::optional<quorvane_sync::relay::SealedKeyset>> refetch(
    auth::AuthState& auth, const std::string& api_base, std::uint64_t epoch);

// After a refused turn-on: the candidate entry the turn-on wrote itself
// (it did not start from a usable one) is forgotten again.
void refused_clean_up(state::NotebookState& notebook, const AccountId& account, bool from_candidate);

}  // namespace turn_on
}  // namespace quorvane::sync_client
