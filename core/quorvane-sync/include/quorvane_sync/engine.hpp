// The engine over a notebook's sync tables: its mutations and the ops they
// stamp, the notebook's rows as the projection of the merged records,
// conflict copies, forgetting, compaction, the rows gathered for a pass,
// and the layout upgrades an opening runs (carried deletions, the sync
// identity).
#pragma once

#include "quorvane_sync/engine/carried_deletions.hpp"
#include "quorvane_sync/engine/compaction.hpp"
#include "quorvane_sync/engine/conflict_copies.hpp"
#include "quorvane_sync/engine/engine.hpp"
#include "quorvane_sync/engine/forgetting.hpp"
#include "quorvane_sync/engine/gathered_sync_rows.hpp"
#include "quorvane_sync/engine/materialise.hpp"
#include "quorvane_sync/engine/sync_identity.hpp"
