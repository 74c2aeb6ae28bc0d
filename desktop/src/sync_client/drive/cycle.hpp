// One sync pass as the desktop runs it: checked before it starts
// (`drive_preflight`), run under the drive gate (`cycle`) with a relay client
// of the signed-in session, and renewed once after a 401 (`drive_checked`).
// Every failure ends as a DriveFailure (health.hpp); nothing escapes a pass.
//
// Lock order inside a cycle: the drive gate, then (to copy it) the settings
// hook's slot, then the notebook's writer and engine slot across the pass;
// the join hold is taken before the engine slot and released after it. A
// pending join stash is folded with the hold before the pass takes the
// writer, its reads on the notebook's reader and each drive and replay slice
// taking the writer once. The pass lends the writer
// (state/notebook_state.hpp) while each of its relay calls is on the wire,
// so a save never waits on the network.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "quorvane_support/result.hpp"
#include "quorvane_sync/relay.hpp"
#include "sync_client/hub/health.hpp"
#include "sync_client/relay/relay_http.hpp"
#include "sync_client/hub/sync_state.hpp"

namespace quorvane::sync_client {

// What the drive loop and the sync commands read of a landed pass.
struct PassOutcome {
    // "ok", "clockSkew", "quotaExceeded", or the word of a push the relay
    // refused and left waiting
    std::string health = health::kOk;
    bool storage_full = false;
    bool push_refused = false;  // the outbox waits for the pace the relay asked (push_pace.hpp)
    bool again = false;      // another pass is due at once
    bool caught_up = true;   // the pull reached the relay's end
    bool read_on = false;    // the pass applied a page of ops and moved the cursor past it
    std::uint64_t unpushed = 0;
    bool adopted = false;    // the pass adopted the relay's snapshot
    bool applied = false;    // the pass changed the notebook
    std::vector<quorvane_storage::domain::Uuid> notes_written;  // notes the pass wrote
    bool notes_only = false;  // every record the pass wrote is among them, and no trash row went
};
PassOutcome outcome_of(const quorvane_sync::relay::SyncOutcome& outcome);

using CycleResult = quorvane_support::Result<PassOutcome, DriveFailure>;
using Issued = std::optional<std::pair<std::string, std::uint64_t>>;

struct CheckedCycle {
    CycleResult result;
    Issued issued;
};

// Admission.
bool nothing_to_drive(const States& three);
bool drive_admitted(const States& three);
bool driving(const States& three);
// The account and its key, or "notDriven" with the first refusal that applies.
quorvane_support::Result<std::pair<AccountId, AccountKey>, DriveFailure> drive_preflight(const States& three);

// Texts of the refusals, in the order they are checked.
inline constexpr const char* kNotJoined = "this device has not joined an account yet";
inline constexpr const char* kNotEnabled = "sync is not enabled on this notebook";
inline constexpr const char* kNoConsent =
    "Nothing leaves this device until you have read what sync sends and agreed to it.";
inline constexpr const char* kPaused = "sync is paused on this device";

// Makes the relay client of a pass.
using ClientMaker = std::function<quorvane_support::Result<relay::RelayHttp, BridgeError>(auth::AuthState&)>;
// `client_with_margin` with 300,000 ms for the base the set-up chose.
ClientMaker drive_once(std::string api_base);

// The library's pass on an engine that runs under the cycle: registration
// when the relay does not know this device yet, then one pass. Tests
// replace it to script what the relay answers.
using LibraryPass = std::function<quorvane_sync::relay::DriveResult<quorvane_sync::relay::SyncOutcome>(
    quorvane_sync::engine::Engine& engine, quorvane_storage::Connection& conn,
    const quorvane_sync::relay::SyncRelay& relay, const AccountKey& key, const std::string& label,
    quorvane_storage::domain::Timestamp now)>;
LibraryPass library_pass();

CycleResult cycle(SyncState& sync, state::NotebookState& notebook, const quorvane_sync::relay::SyncRelay& relay,
                  const AccountId& account, const AccountKey& key, const std::string& label,
                  quorvane_storage::domain::Timestamp now, const LibraryPass& pass);

CheckedCycle checked_cycle(const States& three, const ClientMaker& make, const LibraryPass& pass);
// `checked_cycle`, then one renewal after "unauthorized" and a rerun.
CycleResult drive_checked(const States& three, const ClientMaker& make, const LibraryPass& pass);

}  // namespace quorvane::sync_client
