// What the signed-in account's relay holds, in one word, from a single
// prompt question: the relay's state asked once, without retries, by a
// client of the signed-in session made at bearer margin 0.
//
//   auto asked = ask_relay_state(auth, api_base);   // the client's error, or the answer
//   const char* word = look_word(relay_look(asked)); // "hasBackup", "offline", …
//
// The move look, the move status and the account look all read the relay
// this way. The look writes nothing and logs nothing.
#pragma once

#include <string>
#include <variant>

#include "error/bridge_error.hpp"
#include "sync_client/relay/relay_http.hpp"

namespace quorvane::auth {
class AuthState;
}

namespace quorvane::sync_client::moves {

enum class RelayLook : std::uint8_t { HasBackup, NothingBackedUp, Offline, SyncClosed, CouldNotCheck };

// "hasBackup", "nothingBackedUp", "offline", "syncClosed", "couldNotCheck".
const char* look_word(RelayLook look) noexcept;

// The client could not be made (its BridgeError), or the relay's answer.
using StateAsked = std::variant<error::BridgeError, relay::RelayResult<relay::wire::RelayState>>;

// A relay holding any op or any snapshot generation has a backup; sync
// closed and a failed transport have their own words; every other relay
// error could not be checked.
RelayLook relay_look(const relay::RelayResult<relay::wire::RelayState>& answer) noexcept;
// Nobody signed in or a session that could not be renewed could not be
// checked; any other failure to make the client (no network) is offline.
RelayLook relay_look(const error::BridgeError& unmade) noexcept;
RelayLook relay_look(const StateAsked& asked) noexcept;

// One state request of the signed-in session against `api_base`: no
// retries and no renewal, one attempt within the client's request limit,
// well inside a minute. Blocks the calling thread; holds no lock.
StateAsked ask_relay_state(auth::AuthState& auth, const std::string& api_base);

}  // namespace quorvane::sync_client::moves
