// The two bodies whose size grows with the log: the push request and the
// pull answer. Kept apart from the requests so their cost can be measured
// alone.
#pragma once

#include <string>
#include <string_view>

#include "quorvane_sync/relay.hpp"
#include "quorvane_support/result.hpp"

namespace quorvane::sync_client::relay {

// {"cursor":…,"device":…,"ops":[{"body":…,"idem":…},…]}, compact.
std::string push_body(const quorvane_sync::relay::PushRequest& request);

// A pull answer read key by key: "ops" (each "idem" of 16 bytes, then
// "body"), "cursor", "has_more" (required), "snapshot_required".
quorvane_support::Result<quorvane_sync::relay::PullResponse, quorvane_sync::relay::RelayError> read_pull_answer(
    std::string_view body);

}  // namespace quorvane::sync_client::relay
