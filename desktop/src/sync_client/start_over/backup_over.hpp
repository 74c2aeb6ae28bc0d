// Starting a damaged backup over: the notebook's sync tables exist but this
// build cannot read them, so sync can neither run nor be mended in place.
// The backup starts over from this notebook, keeping its notes, through the
// same core as the confirmed start over; no question comes first.
//
//   auto answer = start_over_with(three, auth, api_base);  // {"status", "outcome"}
//
// "done"; "notDamaged" when the standing is anything but damaged; "signIn"
// when the backup layer refuses the reset (nobody is signed in, or the host
// has not said who is); "failed" for a closed door, an unreadable standing,
// a join hold or a reset that failed. The old identity is filed, and its
// relay row removed, only when the binding names exactly the signed-in
// account.
#pragma once

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "sync_client/hub/sync_state.hpp"

namespace quorvane::sync_client::start_over {

// The outcome word alone, as start_over_with answers it in "outcome".
std::string start_backup_over_word(const States& three, const std::shared_ptr<auth::AuthState>& relay_account,
                                   const std::string& api_base);

nlohmann::ordered_json start_over_with(const States& three, const std::shared_ptr<auth::AuthState>& relay_account,
                                       const std::string& api_base);

}  // namespace quorvane::sync_client::start_over
