/*
 * Reads the relay's device limit and wipes a QR payload in place before releasing it, since reset
 * alone would free the text without overwriting it.
 */
#include "sync_client/pairing/steps.hpp"

#include <openssl/crypto.h>


namespace quorvane::sync_client {

std::uint32_t relay_device_limit(const quorvane_sync::relay::SyncRelay& relay) {
    auto state = relay.state();
    return state ? state->device_limit : 0;
}

void wipe_payload(PairSessionDto& answer) {
    if (!answer.qr_payload) return;
    if (!answer.qr_payload->empty()) OPENSSL_cleanse(answer.qr_payload->data(), answer.qr_payload->size());
    answer.qr_payload.reset();
}

}  // namespace quorvane::sync_client
