// The merged state's answers for a join's plan, one stored record at a time.
#include "join/join_merged_view.hpp"

#include <optional>
#include <utility>

#include "engine/collectable.hpp"
#include "quorvane_sync/store/meta.hpp"

namespace quorvane_sync::migrate {

quorvane_support::Result<MergedView, SyncError> read_merged_view(quorvane_storage::Connection& conn,
                                                                 const std::set<RecordKey>& newest_of,
                                                                 const std::set<RecordKey>& whole_of,
                                                                 std::uint64_t clock_ms) {
    MergedView view;
    QV_TRY_VOID(store::meta::each_record(conn, [&](RecordMeta&& record, std::optional<store::meta::Carried> carried) {
        if (carried && engine::collectable(record, *carried, 0, clock_ms)) return true;
        RecordKey key{record.id, record.doc};
        const bool newest = newest_of.contains(key);
        const bool whole = whole_of.contains(key);
        if (!newest && !whole) return true;
        // Two rows that read as one key: the first stands, as in the state.
        if (newest) view.newest.emplace(key, replay_newest_ms(record));
        if (whole) view.whole.records.emplace(std::move(key), std::move(record));
        return true;
    }));
    return view;
}

}  // namespace quorvane_sync::migrate
