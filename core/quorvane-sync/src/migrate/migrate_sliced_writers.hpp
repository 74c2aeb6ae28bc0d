// Who wrote what since an import in slices began: the importer's own newest
// op per record, and the clock value the import started from. A record that
// holds a write after the start which the importer did not make was written
// by someone else (a note saved between two slices) and is left alone.
#pragma once

#include <algorithm>
#include <chrono>
#include <map>
#include <span>
#include <vector>
#include <thread>

#include "quorvane_storage/sqlite.hpp"
#include "quorvane_storage/write_marks.hpp"
#include "quorvane_sync/hlc.hpp"
#include "quorvane_sync/migrate/migrate_sliced.hpp"
#include "quorvane_sync/state.hpp"
#include "quorvane_sync/store/meta.hpp"
#include "quorvane_sync/sync_error.hpp"

namespace quorvane_sync::migrate {

// The newest clock value of any write the record's metadata holds.
inline Hlc newest_write_of(const RecordMeta& record) {
    Hlc newest = record.deleted ? record.deleted->hlc : 0;
    for (const auto& slot : record.slots)
        if (slot) newest = std::max(newest, slot->stamp.hlc);
    return newest;
}

struct SlicedWriters {
    Hlc started_at = 0;
    // Until the writer shows a write between two slices, nobody else wrote
    // and no record needs its metadata read.
    bool watching = false;
    quorvane_storage::write_marks::WriteMark after_last_slice;
    std::map<RecordKey, Hlc> own;
    std::map<RecordKey, bool> left_alone;  // decided once per record

    // Whether someone else wrote the record through the engine after the
    // import began; once true it stays true for the record's later event.
    quorvane_support::Result<bool, SyncError> written_by_others(quorvane_storage::Connection& conn,
                                                                const RecordKey& key) {
        if (!watching) return false;
        if (const auto decided = left_alone.find(key); decided != left_alone.end() && decided->second) return true;
        const auto meta = QV_TRY(store::meta::load(conn, key.doc, key.id));
        bool others = false;
        if (meta) {
            const Hlc newest = newest_write_of(*meta);
            const auto mine = own.find(key);
            others = newest > started_at && (mine == own.end() || newest != mine->second);
        }
        if (others) left_alone[key] = true;
        return others;
    }

    // In a slice, on the writer, before any of them is saved in it:
    // `written_by_others` of the records the slice is about to reach, their
    // metadata read together. Nobody else writes while the slice holds the
    // writer, so what the records hold now decides for the rest of the
    // slice; `decided_by_others` then answers. Answers the metadata read,
    // which the slice's saves of the records not left alone take rather than
    // read again (`read` the keys it covers).
    quorvane_support::Result<State, SyncError> decide(quorvane_storage::Connection& conn,
                                                      std::span<const RecordKey> keys, std::vector<RecordKey>& read) {
        read.clear();
        if (!watching) return State{};
        read.reserve(keys.size());
        for (const RecordKey& key : keys)
            if (const auto decided = left_alone.find(key); decided == left_alone.end() || !decided->second)
                read.push_back(key);
        State stored;
        QV_TRY_VOID(store::meta::load_into(conn, stored, read));
        for (const auto& [key, meta] : stored.records) {
            const Hlc newest = newest_write_of(meta);
            const auto mine = own.find(key);
            if (newest > started_at && (mine == own.end() || newest != mine->second)) left_alone[key] = true;
        }
        return stored;
    }
    bool decided_by_others(const RecordKey& key) const {
        if (!watching) return false;
        const auto decided = left_alone.find(key);
        return decided != left_alone.end() && decided->second;
    }

    // Before a slice: whether anyone wrote since the last one.
    quorvane_support::Result<void, SyncError> look(quorvane_storage::Connection& conn) {
        if (watching) return {};
        const auto mark = QV_TRY(quorvane_storage::write_marks::now(conn));
        watching = mark != after_last_slice;
        return {};
    }
};

// After a slice that took `took`, with more to come: off the writer for the
// limits' share of it, at least a millisecond, counting the `off` the seeder
// has already spent off it since (reading the next slice's rows).
inline void rest_after_slice(std::chrono::steady_clock::duration took, const SliceLimits& limits,
                             std::chrono::steady_clock::duration off = {}) {
    using Duration = std::chrono::steady_clock::duration;
    const auto rest = std::max<Duration>(std::chrono::duration_cast<Duration>(took * limits.rest_share),
                                         std::chrono::milliseconds(1));
    if (rest > off) std::this_thread::sleep_for(rest - off);
}

}  // namespace quorvane_sync::migrate
