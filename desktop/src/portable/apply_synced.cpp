/*
 * Runs a whole-document import as operations of a sync mutation. apply_synced opens the mutation
 * and runs import_by_ops inside it, which reads what the notebook holds, deletes what a replace
 * leaves out, plans the rest, then saves the categories and after them the notes. The records are
 * changed in place on the way, so they no longer match the document afterwards. The summary and
 * the written ids reach the caller only when the mutation succeeds.
 */
#include "portable/apply_synced.hpp"

#include <limits>
#include <set>
#include <string>

#include "error/conversions.hpp"
#include "sync/notebook_engine.hpp"

namespace quorvane::portable {
namespace {

namespace storage = quorvane_storage;
namespace engine = quorvane_sync::engine;
using quorvane_sync::SyncResult;

SyncResult<ImportSummary> import_by_ops(engine::Mutation& m, ImportRecords& records, bool replace,
                                        std::vector<storage::domain::Uuid>& landed) {
    storage::Connection& conn = m.connection();
    ImportSummary summary;
    std::vector<storage::domain::Uuid> present_ids = QV_TRY(storage::repository::all_ids(conn));
    std::vector<storage::categories::Category> categories = QV_TRY(storage::categories::all(conn));
    if (replace) {
        for (const auto& id : left_out(records, present_ids)) QV_TRY(m.delete_entry(id));
        // Counts every note the notebook held, rewritten ones too: with 5 notes of which the
        // document holds 2, 3 are deleted and 5 are counted.
        summary.removed += present_ids.size();
        // A category the document holds again is written over, not deleted
        // and made anew: its delete would outlive the write on other devices.
        std::set<std::string> again;
        for (const auto& c : records.categories) again.insert(c.id.text());
        for (const auto& c : categories) {
            if (!again.count(c.id.text())) QV_TRY(m.delete_category(c.id));
            ++summary.removed;
        }
    }
    // For a replace the plan ignores both lists, so it does not matter that they still name what
    // was just deleted.
    ImportPlan plan = plan_against(records, present_ids, categories, replace);
    summary.skipped_categories = plan.skipped_categories;
    summary.skipped_entries = plan.skipped_entries;

    QV_TRY_VOID(save_planned_categories(m, records.categories, plan.categories, summary));
    // The notes' rows go in together once every note is saved, through the
    // bulk road for a large document; as added rows when every note is one
    // the notebook lacks, each saved once.
    bool only_new = true;
    {
        std::set<std::string> ids;
        for (const auto& id : present_ids) ids.insert(id.text());
        for (const auto& write : plan.entries) {
            // The insert fails for an id the notebook held at the start or one planned twice. With
            // A present, writing B and C keeps only_new true; writing A, or B twice, clears it.
            if (!ids.insert(records.entries[write.index].id.text()).second) {
                only_new = false;
                break;
            }
        }
    }
    m.gather_note_rows(plan.entries.size(), only_new);
    for (const auto& write : plan.entries) {
        storage::repository::Entry& entry = records.entries[write.index];
        entry.categoryID = write.category_id ? storage::domain::Uuid::parse(*write.category_id) : std::nullopt;
        drop_unfit_embedding(entry);
        QV_TRY(m.save_entry(entry));
        landed.push_back(entry.id);
        ++summary.entries;
    }
    return summary;
}

}  // namespace

SyncResult<void> save_planned_categories(engine::Mutation& m, std::vector<storage::categories::Category>& categories,
                                         const std::vector<ImportPlan::CategoryWrite>& writes, ImportSummary& summary) {
    // Read once and counted up from here: if it gives 7, three categories get 7, 8 and 9.
    std::int64_t next = QV_TRY(storage::categories::order_after_all(m.connection()));
    for (const auto& write : writes) {
        storage::categories::Category& category = categories[write.index];
        if (write.parked_under) {
            category.shortcut = storage::categories::parked_marker(*write.parked_under, category.shortcut);
        }
        QV_TRY(m.save_category(category, next));
        // Stops at the largest value, since going past it would overflow a signed integer; later
        // categories then share that order.
        if (next < std::numeric_limits<std::int64_t>::max()) ++next;
        ++summary.categories;
    }
    return {};
}

quorvane_support::Result<ImportSummary, error::BridgeError> apply_synced(
    storage::Connection& writer, engine::Engine& engine, ImportRecords&& records, bool replace,
    storage::domain::Timestamp now, std::vector<storage::domain::Uuid>& landed) {
    landed.clear();
    // Filled apart from landed, so a failed import hands back an empty list.
    std::vector<storage::domain::Uuid> written;
    auto outcome = engine.mutate(writer, now, [&](engine::Mutation& m) {
        return import_by_ops(m, records, replace, written);
    });
    if (!outcome) return quorvane_support::fail(error::from_sync(sync::desktop_error(outcome.error())));
    landed = std::move(written);
    return std::move(outcome).value();
}

}  // namespace quorvane::portable
