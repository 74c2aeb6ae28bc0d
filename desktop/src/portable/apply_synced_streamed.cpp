#include "portable/apply_synced_streamed.hpp"

#include <string>
#include <utility>

#include <quorvane_storage/categories.hpp>
#include <quorvane_storage/repository.hpp>

#include "error/conversions.hpp"
#include "portable/apply.hpp"
#include "portable/apply_synced.hpp"
#include "sync/notebook_engine.hpp"

namespace quorvane::portable {
namespace {

namespace storage = quorvane_storage;
namespace engine = quorvane_sync::engine;
using quorvane_sync::SyncResult;
using storage::categories::Category;
using storage::repository::Entry;

// How many planned entries are held back before the mutation is told the
// import is large: at least the count from which gathered rows go by the
// bulk road, so that a document below it is saved as one of its exact size
// would be, and one above it takes the bulk road as it would whole.
constexpr std::size_t kKnownLarge = 16384;

struct StreamedMerge {
    engine::Mutation& m;
    ImportFeed& feed;
    const StreamHooks& hooks;
    std::vector<storage::domain::Uuid>& landed;
    bool stopped_by_document = false;

    SyncResult<ImportSummary> stop_by_document() {
        stopped_by_document = true;
        return quorvane_support::fail(quorvane_sync::SyncError::corrupt("the document did not read whole"));
    }

    SyncResult<void> save(const Entry& entry, ImportSummary& summary) {
        QV_TRY(m.save_entry(entry));
        landed.push_back(entry.id);
        ++summary.entries;
        return {};
    }

    // What the whole-document road does for a merge, in its order: the plan
    // is the same made one entry at a time, and every entry it writes is one
    // the notebook lacks, given once.
    SyncResult<ImportSummary> run() {
        storage::Connection& conn = m.connection();
        ImportSummary summary;
        std::vector<storage::domain::Uuid> present_ids = QV_TRY(storage::repository::all_ids(conn));
        std::vector<Category> present_categories = QV_TRY(storage::categories::all(conn));
        if (!feed.wait_for_categories()) return stop_by_document();

        std::vector<CategoryKeys> present_keys, document_keys;
        for (const auto& c : present_categories) present_keys.push_back(category_keys_of(c));
        for (const auto& c : feed.categories()) document_keys.push_back(category_keys_of(c));
        CategoryPlan plan = plan_categories(present_keys, document_keys);
        summary.skipped_categories = plan.skipped;
        QV_TRY_VOID(save_planned_categories(m, feed.categories(), plan.writes, summary));

        std::vector<std::string> present_entries;
        present_entries.reserve(present_ids.size());
        for (const auto& id : present_ids) present_entries.push_back(id.text());
        present_ids = {};
        EntryPlanner planner(present_entries, std::move(plan.remap));
        present_entries = {};

        // The planned entries wait until the import is known to be large, or
        // the document ends: the gathering is told about how many notes come.
        std::vector<Entry> waiting;
        bool gathering = false;
        const auto start_gathering = [&]() -> SyncResult<void> {
            m.gather_note_rows(waiting.size(), true);
            gathering = true;
            for (const auto& entry : waiting) QV_TRY_VOID(save(entry, summary));
            waiting = {};
            return {};
        };
        for (;;) {
            std::vector<Entry> batch = feed.next();
            if (batch.empty()) break;
            if (hooks.read) hooks.read(batch);
            for (auto& entry : batch) {
                auto category = planner.place(entry.id.text(),
                                              entry.categoryID ? std::optional(entry.categoryID->text()) : std::nullopt);
                if (!category) continue;
                entry.categoryID = *category ? storage::domain::Uuid::parse(**category) : std::nullopt;
                drop_unfit_embedding(entry);
                if (gathering) {
                    QV_TRY_VOID(save(entry, summary));
                } else {
                    waiting.push_back(std::move(entry));
                }
            }
            if (!gathering && waiting.size() >= kKnownLarge) QV_TRY_VOID(start_gathering());
        }
        // Nothing commits unless the document read whole, categories first.
        if (feed.categories_late() || !feed.outcome()) return stop_by_document();
        if (!gathering) QV_TRY_VOID(start_gathering());
        summary.skipped_entries = planner.skipped();
        return summary;
    }
};

}  // namespace

quorvane_support::Result<std::optional<ImportSummary>, error::BridgeError> merge_synced_streamed(
    storage::Connection& writer, engine::Engine& engine, ImportFeed& feed, storage::domain::Timestamp now,
    std::vector<storage::domain::Uuid>& landed, const StreamHooks& hooks) {
    landed.clear();
    std::vector<storage::domain::Uuid> written;
    bool by_document = false;
    auto outcome = engine.mutate_leaving_clock(writer, now, [&](engine::Mutation& m) {
        StreamedMerge merging{m, feed, hooks, written};
        auto summary = merging.run();
        by_document = merging.stopped_by_document;
        return summary;
    });
    if (outcome) {
        landed = std::move(written);
        return std::optional<ImportSummary>(std::move(*outcome));
    }
    feed.cancel();
    if (feed.categories_late()) return std::optional<ImportSummary>();
    if (auto document = feed.outcome(); !document) return quorvane_support::fail(std::move(document).error());
    if (by_document) return quorvane_support::fail(error::BridgeError::storage("the import stopped before its document was read"));
    return quorvane_support::fail(error::from_sync(sync::desktop_error(outcome.error())));
}

}  // namespace quorvane::portable
