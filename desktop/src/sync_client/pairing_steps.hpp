// Small steps the two sides of pairing share: the relay's device limit, the
// wiping of an answer's QR payload, the flow count that keeps the drive loop
// idle while a key is taken, and the landing's relay client.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "error/bridge_error.hpp"
#include "quorvane_support/result.hpp"
#include "quorvane_sync/relay/sync_relay.hpp"
#include "sync_client/devices.hpp"
#include "sync_client/pairing_slot.hpp"

namespace quorvane::auth {
class AuthState;
}

namespace quorvane::sync_client {

class SyncState;

// The relay's device limit; 0 when the relay cannot say.
std::uint32_t relay_device_limit(const quorvane_sync::relay::SyncRelay& relay);

// Overwrites the QR payload text of an answer that is not sent after all.
void wipe_payload(PairSessionDto& answer);

// The flow's count in the drive loop's eyes, raised for the object's life;
// the loop is nudged once it is lowered again.
class FlowUnderWay {
public:
    explicit FlowUnderWay(SyncState& sync);
    ~FlowUnderWay();
    FlowUnderWay(const FlowUnderWay&) = delete;
    FlowUnderWay& operator=(const FlowUnderWay&) = delete;

private:
    SyncState& sync_;
};

// A landing's client: renewed 300 s ahead so a long landing keeps its
// token, and sending every request once, since the landing's own steps
// decide what to try again.
class QuickLandingRelay final : public RelayLender {
public:
    QuickLandingRelay(auth::AuthState& auth, std::string api_base) : auth_(&auth), api_base_(std::move(api_base)) {}
    quorvane_support::Result<void, error::BridgeError> lend(
        const std::function<void(const quorvane_sync::relay::SyncRelay&)>& work) const override;

private:
    auth::AuthState* auth_;
    std::string api_base_;
};

}  // namespace quorvane::sync_client
