// Whether the account has room for one more device, asked before a device
// joins (turning sync on, pairing, moves).
#pragma once

#include <optional>

#include "quorvane_sync/relay.hpp"

namespace quorvane::sync_client::room {

// True when the relay's device limit is not 0 and the account's devices,
// leaving out `besides` when given, already reach it. Any relay failure
// counts as room enough (false).
bool no_room_besides(const quorvane_sync::relay::SyncRelay& relay,
                     const std::optional<quorvane_sync::relay::RelayDeviceId>& besides);

}  // namespace quorvane::sync_client::room
