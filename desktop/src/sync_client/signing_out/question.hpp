// The sign-out question: whether this notebook backs up to the signed-in
// account, how much of it the backup does not hold yet, and whether removing
// this device's notes may be offered on signing out.
//
//   auto q = read(notebook, *notebook.session(), epoch);  // none: status unreadable
//   if (q && q->offers_remove && q->backs_up_here && driving(notebook, auth)) …
//
// Removal is never offered while the relay is behind this device, while
// notes written with no engine are owed to sync, or while the join stash
// cannot be counted: each would leave notes only this device holds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "quorvane_sync/backup.hpp"
#include "sync_client/hub/states_fwd.hpp"

namespace quorvane::sync_client::signing_out {

struct SignOutQuestion {
    std::string asks = "none";  // "thisAccount", "otherAccount" or "none"
    bool offers_remove = false;
    bool backs_up_here = false;
    std::uint64_t unbacked_changes = 0;
    std::optional<std::int64_t> last_backed_up_ms;
    std::optional<std::string> provider;
    std::optional<std::string> masked_email;
    std::uint64_t session_epoch = 0;
    friend bool operator==(const SignOutQuestion&, const SignOutQuestion&) = default;
};

// "asks" "none", nothing offered, nothing counted, under `epoch`.
SignOutQuestion empty_question(std::uint64_t epoch);
nlohmann::ordered_json question_dto(const SignOutQuestion& question);

// One read of the notebook for `cell`'s session: the backup status and the
// rows waiting in the join stash. None when the status cannot be read.
std::optional<SignOutQuestion> read(state::NotebookState& notebook, quorvane_sync::backup::SessionCell& cell,
                                    std::uint64_t epoch);

// Whether sync drives this notebook now: a stored session, a sync row that
// the relay registered, consent recorded, not paused.
bool driving(state::NotebookState& notebook, auth::AuthState& auth);

}  // namespace quorvane::sync_client::signing_out
