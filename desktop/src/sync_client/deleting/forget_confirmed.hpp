// Finishing a deletion the owed-work journal records: the recordings that
// waited when the person confirmed go first, then the account is forgotten
// on this device (forget_here), and the record is cleared once nothing of
// the account stays behind. A deletion whose outcome is not known yet
// ("asking", "unknown") is left for the account state to settle.
//
// Runs under the sync state's forget lock, one at a time: the command that
// deleted, the launch thread and the thread of each confirmation may all
// ask at once, and each re-reads the journal under the lock.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "dispatch/state_registry.hpp"

namespace quorvane::sync_client {
struct States;
}

namespace quorvane::sync_client::deleting {

enum class Confirmed : std::uint8_t { Forgotten, NotForgotten, NothingDone };

// Removes the listed recordings from the voice spool; the text of the
// failure when one stays.
using RemoveRecordings = std::function<std::optional<std::string>(const std::vector<std::string>&)>;

Confirmed forget_if_confirmed(const States& three, const RemoveRecordings& remove);

// forget_if_confirmed over the registered states and voice spool; once the
// account is forgotten, the settings-sync state and the compaction marks go
// too. Nothing happens when the states are not registered.
void forget_and_tell(dispatch::StateRegistry& states);

// The voice spool's removal of waiting recordings, through the application
// registered in `states` (no application or no spool: nothing to remove).
RemoveRecordings spool_removal(dispatch::StateRegistry& states);

}  // namespace quorvane::sync_client::deleting
