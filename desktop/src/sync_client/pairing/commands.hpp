// The pairing commands of both sides: each decodes its arguments, runs one
// pairing operation on the blocking pool and answers its value, or its
// failure recast so that the page only ever meets a pairing, device-limit
// or device-lock kind ("pair_cancel" always answers null).
#pragma once

#include <string>

#include "dispatch/dispatcher.hpp"
#include "quorvane_support/result.hpp"

namespace quorvane::sync_client::pairing {

quorvane_support::Result<void, std::string> register_commands(dispatch::Dispatcher& dispatcher);

}  // namespace quorvane::sync_client::pairing
