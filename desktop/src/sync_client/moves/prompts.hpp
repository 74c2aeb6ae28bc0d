// The move page's small facts in the move marks: which account signed in
// last and whether its prompt about moving this notebook's notes was
// answered, and the merge back started by hand that ends the automatic
// merge back's pause. A mark that can't be written is logged and the
// answer goes on as if it had been.
#pragma once

#include "sync_client/hub/states_fwd.hpp"

namespace quorvane::sync_client::moves {

// Whether to ask the person about moving this notebook's notes into the
// account just signed in: its backup is another account's, it holds notes,
// and this account's prompt was not answered since it last signed in. A
// sign-in of another account forgets the answers and the merge-back keyset
// marks. False, and nothing touched, when nobody is signed in.
bool signed_in_with(auth::AuthState& account, state::NotebookState& notebook);
void answered_with(auth::AuthState& account, state::NotebookState& notebook);
// Failed tries and the pause's end cleared for the signed-in account; while
// no automatic run goes, its half-done run is forgotten too.
void merge_back_tapped_with(auth::AuthState& account, SyncState& sync, state::NotebookState& notebook);

}  // namespace quorvane::sync_client::moves
