// The account notices' read after a landed pass, into the board the hub
// holds (notice_board.hpp). It reports no failure: a read that cannot be
// made leaves the notices due or waiting for their next trigger.
#pragma once

#include <cstdint>
#include <functional>

#include "quorvane_support/result.hpp"
#include "sync_client/relay/relay_http.hpp"

namespace quorvane::sync_client {
struct States;

// Makes a relay client of the signed-in session.
using ClientMaker =
    std::function<quorvane_support::Result<relay::RelayHttp, error::BridgeError>(auth::AuthState&)>;
}

namespace quorvane::sync_client::notices {

// After a landed pass, with the drive gate not held by the caller: reads
// the account's notices when they are due, on a client from `make` (the
// loop's quick one) without retries, and lets the loop tell the windows when
// the cards changed.
void after_cycle(const States& three, std::int64_t now_ms, const ClientMaker& make);

}  // namespace quorvane::sync_client::notices
