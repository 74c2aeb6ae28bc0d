// The relay as the library sees it (its operations, records and errors),
// the sync pass and its drive loop, the read position in the account's log,
// and the snapshot that compacts the log and catches a new device up.
#pragma once

#include "quorvane_sync/relay/adoption.hpp"
#include "quorvane_sync/relay/cursor.hpp"
#include "quorvane_sync/relay/drive_error.hpp"
#include "quorvane_sync/relay/pair_relay.hpp"
#include "quorvane_sync/relay/pass.hpp"
#include "quorvane_sync/relay/position.hpp"
#include "quorvane_sync/relay/records.hpp"
#include "quorvane_sync/relay/relay_error.hpp"
#include "quorvane_sync/relay/snapshot_download.hpp"
#include "quorvane_sync/relay/snapshot_upload.hpp"
#include "quorvane_sync/relay/sync_relay.hpp"
