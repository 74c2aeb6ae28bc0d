// Starting this notebook's backup over under the drive gate: the notes stay,
// the sync identity and the sync tables go (the deletions still owed are
// carried), the old identity is retired, and the notebook is left ready for
// a fresh turn-on. The confirmed start over and the start over of a damaged
// backup share this core; they differ in the admission check run under the
// gate and in the account the old identity is filed under.
//
//   auto word = start_over_checked(three, auth, api_base, filing, [&] { return admit(); });
//
// Order around the reset: a retired identity an earlier removal left in the
// journal is filed first, so the journal's single slot is free; the reset is
// one transaction; the way back (the old identity and its relay row) is
// written right after it, before the clean-ups and the attempt to take the
// row off the relay, which then clears the row from the way back.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "sync_client/hub/sync_state.hpp"

namespace quorvane::sync_client::start_over {

// How a run ended: "done", "ask", "failed", "gone" or "signIn".
enum class RunWord : std::uint8_t { Done, Ask, Failed, Gone, SignIn };

// Whom the old identity is filed under, and so whose relay row is removed.
enum class Filing : std::uint8_t {
    SignedIn,    // the signed-in account, whatever the binding names
    BoundHere,   // the signed-in account only when the binding names exactly it
};

// Run under the drive gate before anything changes: none goes on, a word
// ends the run with it.
using AdmitCheck = std::function<std::optional<RunWord>()>;

// `relay_account` makes the client that removes the old relay row from the
// relay at `api_base`. A door closed for an emptying, a join hold and a
// reset that fails answer "failed"; a backup refusal of the reset "signIn".
// The clean-ups after the reset log their failures and still answer "done".
RunWord start_over_checked(const States& three, const std::shared_ptr<auth::AuthState>& relay_account,
                           const std::string& api_base, Filing filing, const AdmitCheck& admit);

}  // namespace quorvane::sync_client::start_over
