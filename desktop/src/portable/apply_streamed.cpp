#include "portable/apply_streamed.hpp"

#include <limits>
#include <string>
#include <utility>
#include <variant>

#include <quorvane_storage/bulk_write.hpp>
#include <quorvane_storage/categories.hpp>
#include <quorvane_storage/trash.hpp>
#include <quorvane_storage/write.hpp>

#include "error/conversions.hpp"
#include "portable/apply.hpp"
#include "portable/named_ids.hpp"

namespace quorvane::portable {
namespace {

namespace storage = quorvane_storage;
using error::BridgeError;
using storage::categories::Category;

// Why the transaction stops: a storage failure, or the document (its answer,
// or its categories coming late, is read from the feed).
struct Stopped {
    std::variant<std::monostate, storage::StorageError> why;  // nothing: the document
    Stopped(storage::StorageError e) : why(std::move(e)) {}
    static Stopped by_document() { return Stopped(); }

private:
    Stopped() = default;
};

template <class T>
using Step = quorvane_support::Result<T, Stopped>;

Step<ImportSummary> write_streamed(storage::Connection& conn, ImportFeed& feed, bool replace, std::int64_t now_ms,
                                   std::vector<storage::domain::Uuid>& landed, const StreamHooks& hooks) {
    ImportSummary summary;
    std::vector<storage::domain::Uuid> present_ids = QV_TRY(storage::repository::all_ids(conn));
    std::vector<Category> present_categories = QV_TRY(storage::categories::all(conn));
    if (replace) {
        // The entries the document does not write again go to the trash
        // once it has been read whole (below); the categories go first, as
        // the whole-document import removes them.
        summary.removed += present_ids.size();
        for (const auto& c : present_categories) {
            QV_TRY_VOID(storage::categories::remove(conn, c.id));
            ++summary.removed;
        }
    }
    if (!feed.wait_for_categories()) return quorvane_support::fail(Stopped::by_document());

    std::vector<CategoryKeys> present_keys, document_keys;
    std::vector<std::string> present_entries;
    if (!replace) {
        for (const auto& c : present_categories) present_keys.push_back(category_keys_of(c));
        present_entries.reserve(present_ids.size());
        for (const auto& id : present_ids) present_entries.push_back(id.text());
    }
    // A replace trashes what the document does not hold: which of the
    // notebook's ids it names is marked as its entries are read.
    std::optional<NamedIds> named;
    if (replace) named.emplace(std::move(present_ids));
    std::vector<storage::domain::Uuid>().swap(present_ids);
    std::vector<Category>& categories = feed.categories();
    for (const auto& c : categories) document_keys.push_back(category_keys_of(c));
    CategoryPlan plan = plan_categories(present_keys, document_keys);
    summary.skipped_categories = plan.skipped;
    std::int64_t next = QV_TRY(storage::categories::order_after_all(conn));
    for (const auto& write : plan.writes) {
        Category& category = categories[write.index];
        if (write.parked_under) {
            category.shortcut = storage::categories::parked_marker(*write.parked_under, category.shortcut);
        }
        QV_TRY_VOID(storage::categories::upsert_with_order(conn, category, next));
        if (next < std::numeric_limits<std::int64_t>::max()) ++next;
        ++summary.categories;
    }

    EntryPlanner planner(present_entries, std::move(plan.remap));
    present_entries = {};
    auto bulk = QV_TRY(storage::repository::BulkWrite::begin(
        conn, replace ? storage::repository::BulkKind::Rewriting : storage::repository::BulkKind::Adding));
    std::vector<storage::repository::Entry> kept;
    for (;;) {
        std::vector<storage::repository::Entry> batch = feed.next();
        if (batch.empty()) break;
        if (hooks.read) hooks.read(batch);
        kept.clear();
        for (auto& entry : batch) {
            std::string id = entry.id.text();
            auto category = planner.place(id, entry.categoryID ? std::optional(entry.categoryID->text()) : std::nullopt);
            if (named) named->mark(entry.id);
            if (!category) continue;
            entry.categoryID = *category ? storage::domain::Uuid::parse(**category) : std::nullopt;
            drop_unfit_embedding(entry);
            landed.push_back(entry.id);
            kept.push_back(std::move(entry));
        }
        QV_TRY_VOID(bulk.add(kept));
        summary.entries += kept.size();
    }
    // Nothing more is written, and nothing commits, unless the document read
    // whole, with its categories first.
    if (feed.categories_late() || !feed.outcome()) return quorvane_support::fail(Stopped::by_document());
    summary.skipped_entries = planner.skipped();

    QV_TRY_VOID(bulk.flush());
    if (named) QV_TRY(storage::trash::trash_many(conn, named->unnamed(), now_ms, now_ms));
    QV_TRY_VOID(bulk.finish());
    if (hooks.before_commit) hooks.before_commit();
    return summary;
}

}  // namespace

quorvane_support::Result<std::optional<ImportSummary>, BridgeError> apply_streamed(
    storage::Connection& writer, ImportFeed& feed, bool replace, std::int64_t now_ms,
    std::vector<storage::domain::Uuid>& landed, const StreamHooks& hooks) {
    landed.clear();
    auto outcome = storage::write(writer, [&](storage::Connection& conn) -> Step<ImportSummary> {
        return write_streamed(conn, feed, replace, now_ms, landed, hooks);
    });
    if (outcome) return std::optional<ImportSummary>(std::move(*outcome));
    landed.clear();
    // The document's answer comes before the notebook's, as it does when the
    // document is read whole before anything is written.
    feed.cancel();
    if (feed.categories_late()) return std::optional<ImportSummary>();
    if (auto document = feed.outcome(); !document) return quorvane_support::fail(std::move(document).error());
    if (auto* failed = std::get_if<storage::StorageError>(&outcome.error().why)) {
        return quorvane_support::fail(error::from_storage(*failed));
    }
    return quorvane_support::fail(BridgeError::storage("the import stopped before its document was read"));
}

}  // namespace quorvane::portable
