// Deletions carried across a reset of the sync tables ("backup_carried_
// deletion"), so that a note deleted here whose deletion never reached the
// account does not come back at the next merge of the account's copy.
//
//   carry_deletions(conn);            // before the sync tables are reset
//   resolve_carried_deletions(conn);  // when a new identity is installed
//   waiting_carried_deletions(conn);  // what the next identity must delete
//   drop_carried_deletions(conn);     // once those deletions were handed on
//
// At install a record that is in the notebook again needs nothing carried;
// one that is missing is marked gone so that its deletion still reaches the
// account. Everything runs inside the caller's transaction and never touches
// the notebook's rows. Damaged values never fail a carry, count or list:
// such rows are passed over.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "quorvane_storage/sqlite.hpp"
#include "quorvane_support/result.hpp"
#include "quorvane_sync/doc.hpp"
#include "quorvane_sync/hlc.hpp"
#include "quorvane_sync/sync_error.hpp"

namespace quorvane_sync::backup {

// One deletion still waiting to reach the account.
struct CarriedDeletion {
    DocType doc;
    RecordId id;
    std::optional<Stamp> stamp;  // the waiting delete op's, when one was carried

    friend bool operator==(const CarriedDeletion&, const CarriedDeletion&) = default;
};

// The canonical UUID text of a stored value that is text naming a UUID.
std::optional<std::string> canonical_id(const quorvane_storage::Value& value);

// (kind code, id) of every entry (1) and category (2) row whose id is a UUID.
quorvane_support::Result<std::set<std::pair<std::int64_t, std::string>>, SyncError> live_records(
    quorvane_storage::Connection& conn);
// The category ids of `live_records` alone, without reading every entry.
quorvane_support::Result<std::set<std::string>, SyncError> live_categories(quorvane_storage::Connection& conn);

// Records what the reset would otherwise lose: every live record (so that a
// later deletion of it is noticed), a record whose newest register write
// supersedes its deletion (deleted outside sync: carried for a fresh delete),
// and a deletion whose op is still in the outbox (carried with its stamp).
// A deletion that reached the account, or whose stamp is not 24 bytes, is
// dropped. Nothing without all five core sync tables; the table is made only
// when something is carried. A `docType` that is not an integer fails.
quorvane_support::Result<void, SyncError> carry_deletions(quorvane_storage::Connection& conn);

// Nothing without the table.
quorvane_support::Result<void, SyncError> resolve_carried_deletions(quorvane_storage::Connection& conn);

// Rows marked gone, and rows not gone whose record is not live; 0 without the
// table.
quorvane_support::Result<std::int64_t, SyncError> carried_deletions_waiting(quorvane_storage::Connection& conn);

// The waiting rows in table order, skipping those whose kind, id or stamp
// does not read; empty without the table.
quorvane_support::Result<std::vector<CarriedDeletion>, SyncError> waiting_carried_deletions(
    quorvane_storage::Connection& conn);

// DROP TABLE IF EXISTS.
quorvane_support::Result<void, SyncError> drop_carried_deletions(quorvane_storage::Connection& conn);

}  // namespace quorvane_sync::backup
