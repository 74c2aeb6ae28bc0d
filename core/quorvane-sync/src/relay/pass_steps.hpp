// Steps of the sync pass shared between its sources.
#pragma once

#include <cstdint>

#include "quorvane_sync/relay/pass.hpp"

namespace quorvane_sync::relay::steps {

// `drain`, keeping the running count in `pushed` so that a caller who meets a
// refusal still knows how much went through before it.
DriveResult<Drained> drain_counting(const PassContext& pass, quorvane_storage::Connection& conn,
                                    const RelayDeviceId& device, std::uint64_t batch, std::uint64_t& pushed);

}  // namespace quorvane_sync::relay::steps
