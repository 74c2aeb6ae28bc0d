// What crosses the wire: the relay's operations as the library sees them,
// their records and errors, the sealed envelopes of ops and snapshots, the
// read position in the account's log, and the relay's side of pairing.
#pragma once

#include "quorvane_sync/wire/cursor.hpp"
#include "quorvane_sync/wire/drive_error.hpp"
#include "quorvane_sync/wire/envelope.hpp"
#include "quorvane_sync/wire/pair_relay.hpp"
#include "quorvane_sync/wire/position.hpp"
#include "quorvane_sync/wire/records.hpp"
#include "quorvane_sync/wire/relay_error.hpp"
#include "quorvane_sync/wire/sync_relay.hpp"
