// What a sync status read settles of the automatic merge back once sync is
// healthy for this account again: the pause's failed tries end, and a run
// the program did not live to finish is forgotten (counted a success when it
// got past its key step). With no move under way the account's merge-back
// keyset mark goes too. Never changes the status and never fails: a mark
// that can't be written is logged. The marks file is written only when
// something needs settling.
#pragma once

#include <nlohmann/json.hpp>

#include "sync_client/hub/states_fwd.hpp"

namespace quorvane::sync_client::moves {

void status_read_with(auth::AuthState& account, SyncState& sync, state::NotebookState& notebook,
                      const nlohmann::ordered_json& status);

}  // namespace quorvane::sync_client::moves
