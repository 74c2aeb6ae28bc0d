// The sync page's three commands over the background sync: "sync_nudge"
// asks the drive loop for a pass soon, "sync_now" runs one pass at once and
// answers how it went ({"status", "failure"}), "sync_set_enabled" switches
// sync on (the turn-on flow) or pauses it on this device.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "dispatch/dispatcher.hpp"
#include "quorvane_support/result.hpp"
#include "sync_client/drive/cycle.hpp"

namespace quorvane::sync_client {

quorvane_support::Result<void, std::string> register_commands(dispatch::Dispatcher& dispatcher);

// "sync_now"'s answer; never fails. The pass runs on a client of the service
// at `api_base`.
nlohmann::ordered_json sync_now_answer(const States& three, const std::string& api_base);
bool sync_now_has_nothing_to_do(const States& three);
// "sync_set_enabled"'s answer.
BridgeResult<nlohmann::ordered_json> set_enabled(const States& three, bool enabled);

}  // namespace quorvane::sync_client
