// The conflict copies the page lists ("sync_conflicts"): one row per copy
// kept when two devices changed a note's text at once, with the device that
// wrote the version the copy keeps and when (the edit that lost, or a later
// writing of the copy's text). Copies made over a colliding category shortcut are
// not shown. Reads only.
//
//   {"deviceId": "6B2C...", "rows": [{"copyId", "original", "losingDevice",
//                                      "losingAtMs", "kind": "text"}]}
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "dispatch/dispatcher.hpp"
#include "error/bridge_error.hpp"
#include "quorvane_storage/sqlite.hpp"
#include "quorvane_support/result.hpp"

namespace quorvane::sync_client::conflicts {

// The answer: `deviceId` null without a sync store or a readable state row.
quorvane_support::Result<nlohmann::ordered_json, error::BridgeError> read(quorvane_storage::Connection& conn);

quorvane_support::Result<void, std::string> register_commands(dispatch::Dispatcher& dispatcher);

}  // namespace quorvane::sync_client::conflicts
