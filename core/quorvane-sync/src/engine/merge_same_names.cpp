/*
 * Folds live categories that share a name key into one record. Engine::merge_same_names first
 * reads a same_name::Plan without a write transaction and stops early when merging must wait or
 * nothing is left to do. Otherwise it reads the plan again inside one write, lets carry_out apply
 * it through a single Mutation, and then points trash rows at the new categories. The SameNames
 * counts returned cover what was really written, not what was planned.
 */
#include "quorvane_storage/repository.hpp"
#include "quorvane_storage/trash.hpp"
#include "quorvane_storage/write.hpp"
#include "quorvane_sync/engine/engine.hpp"
#include "engine/same_name.hpp"
#include "quorvane_sync/store/kept.hpp"
#include "quorvane_sync/store/meta.hpp"

namespace quorvane_sync::engine {

namespace {

constexpr std::uint8_t kMergedNoteCategoryTag = 2;

// A live note whose category register names exactly `category`.
bool note_names(const std::optional<RecordMeta>& note, const RecordId& category) {
    if (!note || !note->is_live() || note->slots.size() <= kMergedNoteCategoryTag) return false;
    const auto& slot = note->slots[kMergedNoteCategoryTag];
    if (!slot) return false;
    const auto* named = std::get_if<std::optional<quorvane_storage::domain::Uuid>>(&slot->value.value);
    return named && *named && (*named)->text() == category.text();
}

// The ops of a plan, in one mutation: notes, then destinations, then the
// removals of the merged-away members.
SyncResult<SameNames> carry_out(Mutation& m, const same_name::Plan& plan) {
    auto& conn = m.connection();
    SameNames counts;
    for (const auto& [from, to] : plan.moved) {
        for (const auto& id : QV_TRY(quorvane_storage::repository::ids_in_category(conn, from.uuid()))) {
            const RecordId note(id);
            // The listing alone does not decide: a note without metadata, deleted in sync, or
            // whose register names another category is left where it is.
            if (!note_names(QV_TRY(store::meta::load(conn, DocType::note(), note)), from)) continue;
            const TaggedValues moved{{kMergedNoteCategoryTag, RegisterValue::opt_uuid(to.uuid())}};
            // upsert_with gives no stamp when the register already holds the value, so only real
            // moves are counted.
            if (QV_TRY(m.upsert_with(DocType::note(), note, moved, UpsertMode::save()))) ++counts.notes_moved;
        }
    }
    for (const auto& group : plan.groups) {
        // A group without writes still has members to remove, which is why the removals run in a
        // loop of their own.
        if (group.writes.empty()) continue;
        if (QV_TRY(m.upsert_with(DocType::category(), group.destination, group.writes, UpsertMode::save()))) {
            ++counts.categories_written;
        }
    }
    for (const auto& group : plan.groups) {
        for (const auto& other : group.others) {
            if (QV_TRY(m.remove_at(DocType::category(), other, std::nullopt))) ++counts.categories_removed;
        }
    }
    return counts;
}

}  // namespace

SyncResult<SameNames> Engine::merge_same_names(quorvane_storage::Connection& conn, Timestamp now) {
    // The final true tells the caller that merging was put off, unlike the plain SameNames{}
    // returned when there is nothing to merge.
    const SameNames deferred{0, 0, 0, 0, true};
    if (join_keep_) return deferred;
    if (QV_TRY(store::kept::count(conn)) > 0) return deferred;
    const auto first = QV_TRY(same_name::Plan::read(conn));
    if (!QV_TRY(first.has_work(conn))) return SameNames{};

    return quorvane_storage::write(conn, [&](quorvane_storage::Connection& inside) -> SyncResult<SameNames> {
        // Carried out as read inside the transaction.
        const auto plan = QV_TRY(same_name::Plan::read(inside));
        auto counts = QV_TRY(mutate_in(inside, now, [&](Mutation& m) { return carry_out(m, plan); }));
        // Trash rows are not touched by carry_out, so they are recategorised here, within the same
        // transaction as the ops.
        for (const auto& [from, to] : plan.moved) {
            const auto changed = QV_TRY(quorvane_storage::trash::recategorise(inside, from.uuid(), to.uuid()));
            counts.trash_moved += static_cast<std::uint64_t>(changed);
        }
        return counts;
    });
}

}  // namespace quorvane_sync::engine
