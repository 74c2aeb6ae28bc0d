// Emptying the notebook behind its closed door, for a sign-out with removal
// and for removing a damaged sync. The journal says an emptying is under way
// before anything is removed, and says what is still owed after each step
// that cannot be undone, so the next launch can finish a removal cut short.
//
// It starts with the door closed, every write landed and the drive gate
// held; it releases the gate and then the door on every way out.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "auth/owed.hpp"
#include "error/bridge_error.hpp"
#include "quorvane_support/result.hpp"
#include "quorvane_sync/backup.hpp"
#include "state/door.hpp"
#include "sync/drive_seam.hpp"

namespace quorvane::state {
class NotebookState;
}

namespace quorvane::sync_client::signing_out {

// The drive gate held for as long as it lives.
class HeldGate {
public:
    explicit HeldGate(sync::DriveSeam& sync) : guard_(sync.hold_drive_gate()) {}

private:
    sync::DriveGateGuard guard_;
};

struct Emptied {
    quorvane_sync::backup::remove::RemoveReport report;
    // Held until the caller's answer is built: a later closing of the door
    // waits for the removal to finish signing out.
    state::WriteInFlight ticket;
};

// `bound_account`, when given, names the retired identity the removal's
// report carries if `emptying` retires none itself (a damaged sync whose
// cursor could not be read). Fails, having removed nothing, when the first
// journal write or the removal fails.
// The host's share of an emptying, run once the notes are gone: what
// surrounds the notebook and must go with it. Given by the command layer.
using HostHalf = std::function<void()>;

quorvane_support::Result<Emptied, error::BridgeError> empty_behind_the_door(
    auth::Owed& owed, state::NotebookState& notebook, std::optional<state::Door>& door,
    std::optional<HeldGate>& gate, const auth::Emptying& emptying, const HostHalf& host_half,
    const std::optional<std::string>& bound_account = std::nullopt);

}  // namespace quorvane::sync_client::signing_out
