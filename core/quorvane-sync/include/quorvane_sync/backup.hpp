// The account moves and what guards them: who is signed in (the session
// cell the host sets), the notebook's binding to an account and whether it
// may sync now, replacing, merging, removing and starting over, the account
// notices and the recovery code.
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
