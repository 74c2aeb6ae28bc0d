// What guards the account moves and the backup's own steps: whether the
// notebook may sync now, the account notices and events, the recovery code,
// removing and starting over. Its callers use beside them the session and
// the binding (account.hpp), the moves that drive passes of their own
// (moves.hpp) and the carried deletions and the sync identity the engine
// upgrades (engine/), so this header brings those in too.
#pragma once

#include "quorvane_sync/account.hpp"
#include "quorvane_sync/backup/account_notes.hpp"
#include "quorvane_sync/backup/admission.hpp"
#include "quorvane_sync/backup/engine_slot.hpp"
#include "quorvane_sync/backup/events.hpp"
#include "quorvane_sync/backup/lending_relay.hpp"
#include "quorvane_sync/backup/newest_recovery.hpp"
#include "quorvane_sync/backup/notices.hpp"
#include "quorvane_sync/backup/recovery.hpp"
#include "quorvane_sync/backup/remove.hpp"
#include "quorvane_sync/backup/start_over.hpp"
#include "quorvane_sync/backup/status.hpp"
#include "quorvane_sync/backup_refusal.hpp"
#include "quorvane_sync/engine/carried_deletions.hpp"
#include "quorvane_sync/engine/sync_identity.hpp"
#include "quorvane_sync/moves.hpp"
