// Reading the notebook's rows as seeds.
#include <chrono>
#include <optional>
#include <utility>

#include "quorvane_storage/categories.hpp"
#include "quorvane_storage/repository.hpp"
#include "quorvane_sync/materialise.hpp"
#include "quorvane_sync/migrate.hpp"
#include "quorvane_sync/shortcuts.hpp"
#include "quorvane_sync/store/meta.hpp"
#include "quorvane_sync/store/schema.hpp"

namespace quorvane_sync::migrate {

namespace {

// A read failure that means a stored row is damaged rather than the
// database failing.
SyncError seeds_read_failure(quorvane_storage::StorageError error, const char* damaged_text) {
    // Both kinds mean the stored value could not be turned into its type, so the caller gets a
    // corrupt error carrying the given text. Any other storage error is passed on unchanged by the
    // return below.
    if (error.is<quorvane_storage::ConversionFailure>() || error.is<quorvane_storage::InvalidColumnType>())
        return SyncError::corrupt(damaged_text);
    return SyncError(std::move(error));
}

// Both bounds are inclusive. A value outside them gives none instead of being clamped, so the
// caller has to choose its own fallback.
std::optional<Timestamp> seeds_time_of_ms(std::int64_t ms) {
    if (ms < kFirstCalendarMs || ms > kLastCalendarMs) return std::nullopt;
    return Timestamp{std::chrono::milliseconds{ms}};
}

// When the record was created and last written, or none when either lies
// outside the times a row can hold.
std::optional<std::pair<Timestamp, Timestamp>> seeds_record_times(const RecordMeta& record) {
    // Starting from the creation time keeps the result from lying before it, even when no slot is
    // filled or each stamp is older.
    std::int64_t latest = record.created;
    const auto consider = [&latest](Hlc hlc) {
        const auto ms = physical_of(hlc);  // below 2^48: always fits
        if (static_cast<std::int64_t>(ms) > latest) latest = static_cast<std::int64_t>(ms);
    };
    for (const auto& slot : record.slots)
        if (slot) consider(slot->stamp.hlc);
    // A deletion counts as a write. With creation at 1000, a slot at 1500 and a deletion at 1700,
    // the pair is 1000 and 1700.
    if (record.deleted) consider(record.deleted->hlc);
    const auto created = seeds_time_of_ms(record.created);
    const auto updated = seeds_time_of_ms(latest);
    if (!created || !updated) return std::nullopt;
    return std::pair{*created, *updated};
}

}  // namespace

// Entries come first and categories after them, each in the order its own read returned. A failure
// in either read fails the whole call, so no partial list is handed out.
SyncResult<std::vector<SeedRecord>> seed_records_from_store(quorvane_storage::Connection& conn, Timestamp now) {
    auto entries = quorvane_storage::repository::all_without_vectors(conn);
    if (!entries) return quorvane_support::fail(seeds_read_failure(std::move(entries).error(), "entry row is malformed"));
    std::vector<SeedRecord> categories = QV_TRY(category_seeds(conn, now));

    std::vector<SeedRecord> seeds;
    seeds.reserve(entries->size() + categories.size());
    for (auto& entry : *entries) seeds.push_back(SeedRecord::entry(std::move(entry)));
    for (auto& category : categories) seeds.push_back(std::move(category));
    return seeds;
}

// Each category is taken from its sync registers when they yield one, and from its table row
// otherwise. The times are chosen separately, so a row-built seed can still carry the record's
// times.
SyncResult<std::vector<SeedRecord>> category_seeds(quorvane_storage::Connection& conn, Timestamp now) {
    const bool installed = QV_TRY(store::schema::is_installed(conn));
    auto categories = quorvane_storage::categories::all_with_order(conn);
    if (!categories)
        return quorvane_support::fail(seeds_read_failure(std::move(categories).error(), "category row is malformed"));

    std::vector<SeedRecord> seeds;
    seeds.reserve(categories->size());
    for (auto& [category, sort_order] : *categories) {
        std::optional<RecordMeta> meta;
        // The record is looked up only when the sync tables are installed; without them each
        // category falls through to its row.
        if (installed) meta = QV_TRY(store::meta::load(conn, DocType::category(), RecordId(category.id)));

        std::optional<CategoryBody> rebuilt;
        if (meta) {
            if (auto from_registers = engine::category_from_registers(*meta))
                rebuilt = CategoryBody{std::move(from_registers->first), from_registers->second};
        }
        // Reached with no record, or with one whose registers give no category. Only this path
        // passes the shortcut through unparked_shortcut and uses the row's sort order.
        if (!rebuilt) {
            category.shortcut = engine::unparked_shortcut(category.shortcut);
            rebuilt = CategoryBody{std::move(category), sort_order};
        }

        // Creation and update both default to now, and are replaced together or not at all.
        std::pair<Timestamp, Timestamp> times{now, now};
        if (meta) {
            if (auto held = seeds_record_times(*meta)) times = *held;
        }
        seeds.push_back(SeedRecord{std::move(*rebuilt), times.first, times.second});
    }
    return seeds;
}

}  // namespace quorvane_sync::migrate
