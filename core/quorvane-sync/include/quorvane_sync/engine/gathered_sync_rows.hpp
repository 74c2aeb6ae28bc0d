// The sync rows of saves whose notebook rows are gathered: each save's
// metadata row, its leaving the join's keep list, its held text versions and
// its queued op wait here and are written together, a group of rows a
// statement, before anything reads them. Each table's rows go in the order
// given, so the queue keeps the order the ops were made in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "quorvane_storage/domain.hpp"
#include "quorvane_storage/sqlite.hpp"
#include "quorvane_storage/sync/meta_rows.hpp"
#include "quorvane_storage/sync/outbox_rows.hpp"
#include "quorvane_support/result.hpp"
#include "quorvane_sync/op.hpp"
#include "quorvane_sync/state.hpp"
#include "quorvane_sync/sync_error.hpp"

namespace quorvane_sync::engine {

class GatheredSyncRows {
public:
    // The rows a save writes beside its note's row: the record's metadata,
    // keep list and held texts as a write of the record with the clock at
    // `clock_ms` leaves them, and the op as queued at `now`. `fresh` when
    // neither the record's metadata nor any of its held versions is stored
    // yet, nor waits here: its rows then go in as new ones.
    quorvane_support::Result<void, SyncError> add(const RecordMeta& record, std::uint64_t clock_ms, const Op& op,
                                                  quorvane_storage::domain::Timestamp now, bool fresh = false);
    // Saves waiting.
    std::size_t size() const noexcept { return meta_.size(); }
    // Writes every row waiting; none waits after it, even when it fails.
    quorvane_support::Result<void, SyncError> write(quorvane_storage::Connection& conn);

private:
    std::vector<quorvane_storage::sync_meta_rows::Saved> meta_;
    std::vector<RecordId> unkept_;
    std::vector<quorvane_storage::sync_held_rows::Held> held_;
    std::vector<quorvane_storage::sync_outbox_rows::Queued> queued_;
    bool fresh_ = true;  // every save waiting was given as fresh
};

}  // namespace quorvane_sync::engine
