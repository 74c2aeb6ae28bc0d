// Writing one synced setting's register: its own write transaction on the
// notebook's writer, around one engine mutation.
#pragma once

#include <string_view>

#include <quorvane_storage/domain.hpp>
#include <quorvane_storage/sqlite.hpp>
#include <quorvane_sync/sync.hpp>

#include "error/bridge_error.hpp"
#include "quorvane_support/result.hpp"

namespace quorvane::settings_sync {

// Whether an op was recorded (false when the register already held the
// value); a name or value the register table refuses fails naming "setting"
// and writes nothing. Runs "BEGIN IMMEDIATE" … "COMMIT" itself, rolled back
// on failure; the caller holds the notebook's writer lock and no other.
quorvane_support::Result<bool, error::BridgeError> write_register(quorvane_sync::engine::Engine& engine,
                                                                  quorvane_storage::Connection& conn,
                                                                  std::string_view name,
                                                                  const quorvane_sync::RegisterValue& value,
                                                                  quorvane_storage::domain::Timestamp at);

}  // namespace quorvane::settings_sync
