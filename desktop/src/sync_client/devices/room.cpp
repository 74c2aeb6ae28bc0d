/*
 * Counts the account's listed rows before reading its limit, so an unreadable list ends the check
 * without the second request.
 */
#include "sync_client/devices/room.hpp"

#include <algorithm>

namespace quorvane::sync_client::room {

bool no_room_besides(const quorvane_sync::relay::SyncRelay& relay,
                     const std::optional<quorvane_sync::relay::RelayDeviceId>& besides) {
    auto listed = relay.devices();
    if (!listed) return false;
    const auto counted = static_cast<std::uint64_t>(
        std::count_if(listed->begin(), listed->end(), [&](const quorvane_sync::relay::RelayDevice& d) {
            return !besides || d.id != *besides;
        }));
    auto state = relay.state();
    if (!state) return false;
    // With limit 3 and three rows, one of them `besides`, counted is 2: there is room.
    return state->device_limit != 0 && counted >= state->device_limit;
}

}  // namespace quorvane::sync_client::room
