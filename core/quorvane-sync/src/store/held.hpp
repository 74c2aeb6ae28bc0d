// The note-text versions this device holds (the versions it pushed, those its
// text writes were made on and those it wrote into the notebook), each with
// the latest time it was held. The table appears with the first version held
// and reads as empty until then. Nothing here opens a transaction.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <vector>

#include "quorvane_storage/sqlite.hpp"
#include "quorvane_storage/sync/outbox_rows.hpp"
#include "quorvane_support/result.hpp"
#include "quorvane_sync/doc.hpp"
#include "quorvane_sync/hlc.hpp"
#include "quorvane_sync/op.hpp"
#include "quorvane_sync/state.hpp"
#include "quorvane_sync/sync_error.hpp"

namespace quorvane_sync::store::held {

using HeldSet = std::map<RecordId, std::set<Hlc>>;

// For each note op, each text write's base and the op's own version.
SyncResult<void> hold_pushed(quorvane_storage::Connection& conn, std::span<const Op> ops, std::uint64_t held_at_ms);
// For each note op, the base of each text write that names one.
SyncResult<void> hold_written_on(quorvane_storage::Connection& conn, std::span<const Op> ops, std::uint64_t held_at_ms);
SyncResult<void> hold_written_on(quorvane_storage::Connection& conn, std::span<const Op> first,
                                 std::span<const Op> then, std::uint64_t held_at_ms);
// For each note whose text slot is present, the slot's base and its version.
SyncResult<void> hold(quorvane_storage::Connection& conn, std::span<const RecordMeta> records, std::uint64_t held_at_ms);
SyncResult<void> hold(quorvane_storage::Connection& conn, const std::map<RecordKey, RecordMeta>& records,
                      std::uint64_t held_at_ms);

// The rows `hold` writes for the record, added to `out`; such rows written
// as `hold` would write them, the table created before the first.
void held_rows(const RecordMeta& record, std::uint64_t held_at_ms,
               std::vector<quorvane_storage::sync_held_rows::Held>& out);
SyncResult<void> hold_rows(quorvane_storage::Connection& conn,
                           std::span<const quorvane_storage::sync_held_rows::Held> rows);
// As hold_rows of versions none of which is held yet, each once (one held
// already fails the write).
SyncResult<void> add_rows(quorvane_storage::Connection& conn,
                          std::span<const quorvane_storage::sync_held_rows::Held> rows);
// Whether any version is held.
SyncResult<bool> any(quorvane_storage::Connection& conn);

// Damaged rows (an id that is no UUID, a version that is not 8 bytes) are
// passed over.
SyncResult<HeldSet> held(quorvane_storage::Connection& conn);

// Every held version of a note; nothing for any other kind.
SyncResult<void> forget(quorvane_storage::Connection& conn, DocType doc, const RecordId& id);

}  // namespace quorvane_sync::store::held
