#include "portable/apply.hpp"

#include <limits>
#include <set>
#include <string>

#include <quorvane_storage/repository_bulk.hpp>
#include <quorvane_storage/trash.hpp>
#include <quorvane_storage/write.hpp>

#include "error/conversions.hpp"

namespace quorvane::portable {
namespace {

namespace storage = quorvane_storage;
using error::BridgeError;
using storage::categories::Category;

// The transaction's work reports storage failures; they become the answer.
struct Failed {
    storage::StorageError error;
    Failed(storage::StorageError e) : error(std::move(e)) {}
};

}  // namespace

CategoryKeys category_keys_of(const Category& category) {
    return {category.id.text(), storage::categories::fold(category.shortcut),
            storage::categories::name_key(category.name)};
}

std::vector<storage::domain::Uuid> left_out(const ImportRecords& records,
                                            const std::vector<storage::domain::Uuid>& present_ids) {
    std::set<std::string> rewritten;
    for (const auto& e : records.entries) rewritten.insert(e.id.text());
    std::vector<storage::domain::Uuid> ids;
    for (const auto& id : present_ids) {
        if (!rewritten.count(id.text())) ids.push_back(id);
    }
    return ids;
}

ImportPlan plan_against(const ImportRecords& records, const std::vector<storage::domain::Uuid>& present_ids,
                        const std::vector<Category>& present_categories, bool replace) {
    std::vector<std::string> present_entries;
    std::vector<CategoryKeys> present_keys;
    if (!replace) {
        present_entries.reserve(present_ids.size());
        for (const auto& id : present_ids) present_entries.push_back(id.text());
        for (const auto& c : present_categories) present_keys.push_back(category_keys_of(c));
    }
    std::vector<CategoryKeys> doc_categories;
    for (const auto& c : records.categories) doc_categories.push_back(category_keys_of(c));
    std::vector<EntryKeys> doc_entries;
    doc_entries.reserve(records.entries.size());
    for (const auto& e : records.entries) {
        doc_entries.push_back({e.id.text(), e.categoryID ? std::optional(e.categoryID->text()) : std::nullopt});
    }
    return plan_import(present_entries, present_keys, doc_categories, doc_entries);
}

void drop_unfit_embedding(storage::repository::Entry& entry) {
    if (entry.embedding.empty() != entry.embeddingModelVersion.empty()) {
        entry.embedding.clear();
        entry.embeddingModelVersion.clear();
    }
}

quorvane_support::Result<ImportSummary, BridgeError> apply(storage::Connection& writer, const ImportRecords& records,
                                                           bool replace, std::int64_t now_ms) {
    ImportRecords copy = records;
    return apply(writer, std::move(copy), replace, now_ms);
}

quorvane_support::Result<ImportSummary, BridgeError> apply(storage::Connection& writer, ImportRecords&& records,
                                                           bool replace, std::int64_t now_ms) {
    std::vector<storage::domain::Uuid> landed;
    return apply(writer, std::move(records), replace, now_ms, landed);
}

quorvane_support::Result<ImportSummary, BridgeError> apply(storage::Connection& writer, ImportRecords&& records,
                                                           bool replace, std::int64_t now_ms,
                                                           std::vector<storage::domain::Uuid>& landed) {
    landed.clear();
    auto outcome = storage::write(writer, [&](storage::Connection& conn) -> quorvane_support::Result<ImportSummary, Failed> {
        ImportSummary summary;
        // Only the ids of the notebook's entries are kept; the read still
        // refuses a damaged row before any import writes.
        auto read_ids = storage::repository::all_ids(conn);
        if (!read_ids) return quorvane_support::fail(Failed(std::move(read_ids).error()));
        std::vector<storage::domain::Uuid> present_ids = std::move(*read_ids);
        auto categories = storage::categories::all(conn);
        if (!categories) return quorvane_support::fail(Failed(std::move(categories).error()));

        if (replace) {
            // An entry the document writes again would lose its trash copy
            // to that write at once, so it is rewritten in place instead:
            // the same end state, and an unchanged note is not reindexed.
            auto moved = storage::trash::trash_many(conn, left_out(records, present_ids), now_ms, now_ms);
            if (!moved) return quorvane_support::fail(Failed(std::move(moved).error()));
            summary.removed += present_ids.size();
            for (const auto& c : *categories) {
                auto removed = storage::categories::remove(conn, c.id);
                if (!removed) return quorvane_support::fail(Failed(std::move(removed).error()));
                ++summary.removed;
            }
        }
        ImportPlan plan = plan_against(records, present_ids, *categories, replace);
        summary.skipped_categories = plan.skipped_categories;
        summary.skipped_entries = plan.skipped_entries;

        // Every planned category is new to the notebook, so each goes after
        // all the others, in document order. The place is read once: a
        // scan per category would hold the writer for minutes on a large
        // file. At the largest order the rest share it, as a single save does.
        auto order = storage::categories::order_after_all(conn);
        if (!order) return quorvane_support::fail(Failed(std::move(order).error()));
        std::int64_t next = *order;
        for (const auto& write : plan.categories) {
            Category& category = records.categories[write.index];
            if (write.parked_under) category.shortcut = storage::categories::parked_marker(*write.parked_under, category.shortcut);
            auto written = storage::categories::upsert_with_order(conn, category, next);
            if (!written) return quorvane_support::fail(Failed(std::move(written).error()));
            if (next < std::numeric_limits<std::int64_t>::max()) ++next;
            ++summary.categories;
        }
        // The planned entries move, in plan order (which is document
        // order), into one list of their exact size, each document record
        // let go as it is passed: a large import never holds its texts
        // twice. One many-row write: row by row, the full-text index would
        // flush after every statement and dominate a large import.
        std::vector<storage::repository::Entry> entries;
        entries.reserve(plan.entries.size());
        std::vector<storage::domain::Uuid> ids_written;
        ids_written.reserve(plan.entries.size());
        auto planned = plan.entries.begin();
        for (std::size_t index = 0; !records.entries.empty(); ++index, records.entries.pop_front()) {
            if (planned == plan.entries.end() || planned->index != index) continue;
            storage::repository::Entry& entry = entries.emplace_back(std::move(records.entries.front()));
            entry.categoryID = planned->category_id ? storage::domain::Uuid::parse(*planned->category_id) : std::nullopt;
            drop_unfit_embedding(entry);
            ids_written.push_back(entry.id);
            ++planned;
        }
        // The rows are copied into the connection's temporary table and the
        // list let go before they are written.
        auto staged = storage::repository::stage_upserts(conn, entries);
        if (!staged) return quorvane_support::fail(Failed(std::move(staged).error()));
        summary.entries += entries.size();
        entries = {};
        auto written = storage::repository::write_staged(conn, std::move(*staged));
        if (!written) return quorvane_support::fail(Failed(std::move(written).error()));
        landed = std::move(ids_written);
        return summary;
    });
    if (!outcome) return quorvane_support::fail(error::from_storage(outcome.error().error));
    return std::move(outcome).value();
}

}  // namespace quorvane::portable
