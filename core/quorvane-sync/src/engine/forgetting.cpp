/*
 * Decides which ops are forgets, meaning note ops that carry nothing but the forget tag, and
 * removes the notes they name from the trash. A forget takes effect only on a record whose
 * deletion is older than the forget's own stamp. Separately, forget_record removes a record's
 * stored row and its conflict rows according to its type.
 */
#include "quorvane_sync/engine/forgetting.hpp"

#include <algorithm>

#include "quorvane_storage/categories.hpp"
#include "quorvane_storage/repository.hpp"
#include "quorvane_storage/sync/shortcut_rows.hpp"
#include "quorvane_storage/trash.hpp"
#include "quorvane_sync/registers.hpp"
#include "quorvane_sync/store/meta.hpp"

namespace quorvane_sync::engine {

// The check for empty writes matters because all_of is true on an empty range, so an op that
// writes nothing would otherwise count as a forget.
bool is_forget(const Op& op) {
    return op.doc.is_note() && !op.is_delete && !op.writes.empty() &&
           std::all_of(op.writes.begin(), op.writes.end(), [](const RegisterWrite& w) { return w.tag == kForgetTag; });
}

// Ordinary ops come first in the pair and forgets second, each in their given order.
std::pair<std::vector<Op>, std::vector<Op>> split_forgets(std::span<const Op> ops) {
    std::pair<std::vector<Op>, std::vector<Op>> out;
    for (const auto& op : ops) (is_forget(op) ? out.second : out.first).push_back(op);
    return out;
}

ForgetResult<bool> delete_now_reaches_peers(quorvane_storage::Connection& conn, const RecordId& note) {
    auto record = QV_TRY(store::meta::load(conn, DocType::note(), note));
    return record && record->deleted && !record->is_live();
}

// The comparison is strict: a deletion stamped the same as the forget, or later, stays in the
// trash.
bool forgets_over(const RecordMeta& record, const Stamp& stamp) {
    return record.deleted && !record.is_live() && *record.deleted < stamp;
}

ForgetResult<std::uint64_t> forget_listed(quorvane_storage::Connection& conn, const State& state,
                                          std::span<const Op> forgets) {
    std::uint64_t removed = 0;
    for (const auto& op : forgets) {
        std::optional<RecordMeta> loaded;
        const RecordMeta* record = nullptr;
        if (const auto found = state.records.find(RecordKey{op.record, op.doc}); found != state.records.end()) {
            // The state's record in memory wins over the stored one, which is loaded only when the
            // state lacks it.
            record = &found->second;
        } else {
            loaded = QV_TRY(store::meta::load(conn, op.doc, op.record));
            if (loaded) record = &*loaded;
        }
        if (!record || !forgets_over(*record, op.stamp())) continue;
        // Counts only when the trash reports true, so the result can be lower than the number of
        // forgets.
        if (QV_TRY(quorvane_storage::trash::forget(conn, op.record.uuid()))) ++removed;
    }
    return removed;
}

ForgetResult<void> forget_record(quorvane_storage::Connection& conn, DocType doc, const RecordId& id) {
    namespace conflict_rows = quorvane_storage::sync_shortcut_rows;
    if (doc.is_category()) {
        QV_TRY_VOID(quorvane_storage::categories::remove(conn, id.uuid()));
        QV_TRY_VOID(conflict_rows::clear_conflict(conn, id.text()));
    } else if (doc.is_note()) {
        QV_TRY(quorvane_storage::repository::remove(conn, id.uuid()));
        QV_TRY_VOID(conflict_rows::delete_text_conflicts(conn, id.text()));
    }
    return {};
}

}  // namespace quorvane_sync::engine
