/*
 * Builds a relay client from the session, tightens its limits and runs the step on it before
 * returning, so the step must not keep the reference.
 */
#include "sync_client/relay/step_relay.hpp"

#include "sync_client/relay/relay_http.hpp"

namespace quorvane::sync_client::relay {

namespace {

constexpr Millis kStepRequestLimit{8'000};

}  // namespace

void HttpStepRelay::removing_left_rows(auth::AuthState& auth, const RelayStep& step) const {
    auto client = client_with_margin(auth, api_base_, 0);
    if (!client) return;
    const RelayHttp quick = std::move(*client).with_timeout(kStepRequestLimit).with_retries(0);
    step(quick);
}

}  // namespace quorvane::sync_client::relay
