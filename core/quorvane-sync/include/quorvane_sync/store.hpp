// The sync tables of a notebook: their layout, the single sync-state row,
// each record's metadata, the outbox of ops not yet accepted, the keep list
// of a join and where the sync identity was issued.
#pragma once

#include "quorvane_sync/store/cursor.hpp"
#include "quorvane_sync/store/kept.hpp"
#include "quorvane_sync/store/machine.hpp"
#include "quorvane_sync/store/meta.hpp"
#include "quorvane_sync/store/outbox.hpp"
#include "quorvane_sync/store/schema.hpp"
