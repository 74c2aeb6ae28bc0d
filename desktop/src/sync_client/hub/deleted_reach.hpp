// How far deleting a trashed note for good reaches, as the page tells the
// person before it deletes: to every device of the account, to this device
// only, or nowhere else because this notebook holds the only copy. Decided
// from the notebook's sync cursor, the sync status and the note's record in
// the sync engine.
#pragma once

#include <cstdint>
#include <string_view>

#include <quorvane_storage/domain.hpp>

#include "sync_client/hub/states_fwd.hpp"

namespace quorvane::sync_client {

enum class DeleteNowReach : std::uint8_t {
    EveryDevice = 0,  // the delete reaches the account's other devices
    ThisDevice = 1,   // nothing shows that the other devices follow now
    OnlyCopy = 2,     // no sync: this notebook is the only copy
};
// "everyDevice", "thisDevice", "onlyCopy".
std::string_view reach_word(DeleteNowReach reach);

// No sync tables, or tables without a cursor: "onlyCopy". Then "thisDevice"
// unless the status says installed, counting as this account, connected and
// the relay not behind, and the engine answers that a delete made now
// reaches the peers.
DeleteNowReach delete_now_reach(state::NotebookState& notebook, SyncState& sync, auth::AuthState& auth,
                                const quorvane_storage::domain::Uuid& id);

// The same where the sync and account states may be missing (a tool that
// opens the notebook alone): without them a synced notebook answers
// "thisDevice".
DeleteNowReach delete_now_reach_of(state::NotebookState& notebook, SyncState* sync, auth::AuthState* auth,
                                   const quorvane_storage::domain::Uuid& id);

}  // namespace quorvane::sync_client
