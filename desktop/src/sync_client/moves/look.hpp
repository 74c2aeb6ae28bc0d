// The look the move page takes before a move is chosen: the sync status,
// how many of this notebook's rows still wait in a join, what the account's
// relay holds, and the session epoch the page then starts a move under.
// Never fails: a stash that can't be read leaves "inJoin" null and relay
// trouble is folded into the look word. Holds a notebook lock only for the
// count and none while it waits for the relay.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "sync_client/hub/states_fwd.hpp"

namespace quorvane::sync_client::moves {

// The `MoveLookDto`, the relay asked at `api_base`.
nlohmann::ordered_json look_with(const States& three, const std::string& api_base);

}  // namespace quorvane::sync_client::moves
