// Small steps the two sides of pairing share: the relay's device limit and
// the wiping of an answer's QR payload.
#pragma once

#include <cstdint>

#include "quorvane_sync/relay.hpp"
#include "sync_client/pairing/slot.hpp"

namespace quorvane::sync_client {

// The relay's device limit; 0 when the relay cannot say.
std::uint32_t relay_device_limit(const quorvane_sync::relay::SyncRelay& relay);

// Overwrites the QR payload text of an answer that is not sent after all.
void wipe_payload(PairSessionDto& answer);

}  // namespace quorvane::sync_client
