// Finishing an enrolment: once Enrol left this device holding the account
// key, the engine is installed on the open notebook, the device registered
// with the relay, the notebook's own rows seeded as the account's first data
// (this device minted the account: `creator_lands`) or folded into what the
// account holds (`joiner_lands`), and one checked pass run.
//
//   FinishSteps steps{...};            // the turn-on's or recovery's own
//   auto done = finish_enrolment_with(three, ticket,
//                                     session_relay, landing_relay,
//                                     std::move(mint_hold), steps);
//
// Order of what cannot be undone: a joiner's rows are stashed before its
// engine is installed (a creator's before its keyset was minted), the stash
// is deleted only after its rows were imported, and the turn-on is forgotten
// only once the device counts as landed.
//
// Lock order: the drive gate, then the notebook's writer inside a landing,
// each released before the next pass; the checked pass runs after the gate
// is released. The join hold keeps the notebook from being closed or emptied
// while a device lands, and the entry ticket is checked again before every
// landing, so a sign-out or emptying under the operation stops it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <quorvane_storage/domain.hpp>
#include <quorvane_sync/sync.hpp>

#include "auth/auth_state.hpp"
#include "state/door.hpp"
#include "sync_client/drive/cycle.hpp"
#include "sync_client/devices/roster.hpp"
#include "sync_client/hub/health.hpp"
#include "sync_client/hub/sync_state.hpp"

namespace quorvane::state {
class NotebookState;
}

namespace quorvane::sync_client {

inline constexpr std::uint32_t kCreatorRounds = 64;
inline constexpr std::uint32_t kMergeCatchUpPasses = 64;

inline constexpr const char* kNoAccountKeyAfterEnrolment = "no account key after enrolment";
inline constexpr const char* kConsentWithdrawn = "sync consent was withdrawn during a turn-on";
inline constexpr const char* kNoEngineAfterInstall = "no engine after an install";
inline constexpr const char* kNewIdRefused = "a new device id was refused";
inline constexpr const char* kNoDeviceKeyAfterKeyStep = "no device key after a door's key step";
inline constexpr const char* kMergeMetLimitZero = "a merge's check met a relay limit of 0";
inline constexpr const char* kNoJoiningDevice = "no device id to land under";

// What a landing came to.
struct Landed {
    // Recorded as the sync health without failing the operation.
    std::optional<DriveFailure> health_failure;
    // The landing's own failure, which finishing answers.
    std::optional<DriveFailure> failure;
    // The device counts as a member: it registered, or the relay refused it
    // for the device limit, or only the fold after a registration failed.
    bool landed = false;
    // The landing seeded or bootstrapped the notebook: a compaction may run.
    bool compaction_due = false;
    // The relay or the engine refused this device id as retired.
    bool retired_id = false;
};

// What a landing works with; the relay is borrowed for it.
struct LandingOptions {
    const quorvane_sync::relay::SyncRelay& relay;
    quorvane_sync::DeviceId device;
    std::optional<quorvane_sync::DeviceKey> device_key;
    quorvane_sync::AccountKey account_key;
    quorvane_sync::AccountId account;
    std::string label;
    quorvane_sync::relay::PassOptions pass;  // its label registers
};

using LandingResult = quorvane_support::Result<Landed, DriveFailure>;

// This device minted the account; its rows were stashed before the mint.
// Releases `hold` before the compaction try; always drops this notebook's
// own stash at the end unless a sync store is installed.
LandingResult creator_lands(SyncState& sync, state::NotebookState& notebook, auth::AuthState& auth,
                            const EntryTicket& ticket, std::optional<state::JoinHold> hold,
                            const LandingOptions& options, quorvane_storage::domain::Timestamp now);

// This device joins an account that holds data: a notebook never shared
// merges into it, any other stashes its rows (on the reader, a window at a
// time) and folds them in once (the engine installed and the device
// registered on the writer, then the fold's drives and replay slices each
// taking it on their own).
LandingResult joiner_lands(SyncState& sync, state::NotebookState& notebook, const LandingOptions& options,
                           const state::JoinHold& hold, quorvane_storage::domain::Timestamp now);

// The turn-on steps finishing leans on, given by each caller (the turn-on,
// pairing, recovery). `joining_device` is needed by every landing (without
// it the landing fails "no device id to land under"), `off_the_retired_id`
// by a joiner met with a retired id (without it that joiner fails "a new
// device id was refused"); an empty `grant_stands` or `checked_pass` is a
// step skipped, an empty `label` the neighbours' label.
struct FinishSteps {
    // Consent still stands for the signed-in account; else the failure.
    std::function<quorvane_support::Result<void, DriveFailure>()> grant_stands;
    // The device id this device presents for the account.
    std::function<quorvane_support::Result<quorvane_sync::DeviceId, DriveFailure>()> joining_device;
    // Moves this device off a retired id: the new id.
    std::function<quorvane_support::Result<quorvane_sync::DeviceId, DriveFailure>()> off_the_retired_id;
    // The first checked pass after the gate was released (`drive_checked`).
    std::function<CycleResult()> checked_pass;
    // This device's label in the account.
    std::function<std::string()> label;
};

// Finishes after a turn-on, a pairing or a recovery. `session_relay` lends a
// client of the session with no bearer margin; `landing_relay` the landing's
// own (renewed ahead, with the caller's deadline). `mint_hold` is the join
// hold the mint hook took: with it this device lands as the creator.
quorvane_support::Result<void, DriveFailure> finish_enrolment_with(
    const States& three, const EntryTicket& ticket, const RelayLender& session_relay,
    const RelayLender& landing_relay, std::optional<state::JoinHold> mint_hold, const FinishSteps& steps);

}  // namespace quorvane::sync_client
