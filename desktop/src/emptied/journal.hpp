// How an emptying moves the owed-work journal. Each change is a plain edit of
// the record, applied through `Owed::update`, so a change is on disk before
// the step it announces runs.
#pragma once

#include <optional>
#include <string>

#include "auth/owed.hpp"

namespace quorvane::emptied::journal {

// The wipe is about to touch the notebook.
void wipe_started(auth::OwedParts& p, const std::optional<std::string>& session_id);
// The notebook is empty; the user still owes the wiped notice a look.
void wipe_committed(auth::OwedParts& p);
void wipe_done(auth::OwedParts& p);
// What an emptying found committed leaves owed for the session restore, the
// guarded store and the account-move flows.
void finish_marking(auth::OwedParts& p, auth::EmptyKind kind,
                    const std::optional<std::string>& session_id,
                    const std::optional<auth::Retired>& retiring);
void page_cleared(auth::OwedParts& p);
// The emptying never touched the notebook.
void abandon(auth::OwedParts& p);

}  // namespace quorvane::emptied::journal
