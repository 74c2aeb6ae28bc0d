/*
 * Reads the relay's device limit, 0 when the state cannot be read, wipes QR payloads, counts flows
 * under way for their lifetime, and lends work a relay client without retries.
 */
#include "sync_client/pairing_steps.hpp"

#include <openssl/crypto.h>

#include "auth/auth_state.hpp"
#include "sync_client/relay/relay_http.hpp"
#include "sync_client/sync_state.hpp"

namespace quorvane::sync_client {

std::uint32_t relay_device_limit(const quorvane_sync::relay::SyncRelay& relay) {
    auto state = relay.state();
    return state ? state->device_limit : 0;
}

void wipe_payload(PairSessionDto& answer) {
    if (!answer.qr_payload) return;
    // The bytes are overwritten first, because reset() alone would leave them in freed memory.
    if (!answer.qr_payload->empty()) OPENSSL_cleanse(answer.qr_payload->data(), answer.qr_payload->size());
    answer.qr_payload.reset();
}

FlowUnderWay::FlowUnderWay(SyncState& sync) : sync_(sync) { sync_.flows_under_way.fetch_add(1); }

FlowUnderWay::~FlowUnderWay() {
    // Lowered before the nudge, so whatever it wakes no longer counts this flow.
    sync_.flows_under_way.fetch_sub(1);
    sync_.nudge();
}

quorvane_support::Result<void, error::BridgeError> QuickLandingRelay::lend(
    const std::function<void(const quorvane_sync::relay::SyncRelay&)>& work) const {
    auto client = relay::client_with_margin(*auth_, api_base_, 300'000);
    if (!client) return quorvane_support::fail(client.error());
    relay::RelayHttp quick = std::move(*client).without_retries();
    work(quick);
    return {};
}

}  // namespace quorvane::sync_client
