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
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "quorvane_support/result.hpp"
#include "quorvane_sync/relay.hpp"
#include "sync_client/hub/health.hpp"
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

// One cycle on `relay`: a waiting join stash folded first, then the
// library's registration, when the relay does not know this device yet, and
// its pass on the notebook's engine.
CycleResult cycle(SyncState& sync, state::NotebookState& notebook, const quorvane_sync::relay::SyncRelay& relay,
                  const AccountId& account, const AccountKey& key, const std::string& label,
                  quorvane_storage::domain::Timestamp now);

// The cycle on a relay client of the signed-in session at `api_base`, one
// renewed 300,000 ms before its token expires.
CheckedCycle checked_cycle(const States& three, const std::string& api_base);
// `checked_cycle`, then one renewal after "unauthorized" and a rerun.
CycleResult drive_checked(const States& three, const std::string& api_base);

}  // namespace quorvane::sync_client
