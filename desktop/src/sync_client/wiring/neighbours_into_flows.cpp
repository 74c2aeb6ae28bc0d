// The two least forms that run a flow of the client itself: the drive
// loop's compaction step and turning sync on. They sit apart from the other
// least forms (neighbours.cpp) so that the interface stays below the flows
// that call it.
#include "sync_client/hub/neighbours.hpp"

#include <utility>

#include "sync_client/drive/compaction.hpp"
#include "sync_client/hub/sync_state.hpp"
#include "sync_client/turning_on/enable.hpp"

namespace quorvane::sync_client {

void Neighbours::compaction_step(const States& three) {
    compaction::drive_loop_step(three);
}

quorvane_support::Result<nlohmann::ordered_json, error::BridgeError> Neighbours::enable_with(const States& three,
                                                                                      std::uint64_t) {
    auto answer = sync_client::enable_with(three, three.sync->api_base());
    if (!answer) return quorvane_support::fail(std::move(answer).error());
    return to_json(std::move(*answer));
}

}  // namespace quorvane::sync_client
