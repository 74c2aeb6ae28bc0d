// The sync pass and its drive loop, the adoption of an account's data, and
// the snapshot that compacts the log and catches a new device up; with them
// the relay's interface the pass drives (wire.hpp).
#pragma once

#include "quorvane_sync/relay/adoption.hpp"
#include "quorvane_sync/relay/pass.hpp"
#include "quorvane_sync/relay/snapshot_download.hpp"
#include "quorvane_sync/relay/snapshot_upload.hpp"
#include "quorvane_sync/wire.hpp"
