// The names the tests that drive a relay speak in: the fake relay and its
// clock, the engine, and the two errors a pass answers.
#pragma once

#include "fake_relay.hpp"
#include "quorvane_storage/domain.hpp"
#include "quorvane_sync/engine/engine.hpp"
#include "quorvane_sync/wire/drive_error.hpp"

namespace quorvane_sync::testing {

namespace engine = quorvane_sync::engine;
using quorvane::testing::FakeAccountRelay;
using quorvane::testing::FakeRelay;
using quorvane::testing::ManualClock;
using quorvane_storage::domain::Timestamp;
using relay::DriveError;
using relay::RelayError;

}  // namespace quorvane_sync::testing
