// Reading the notebook's rows as seeds.
#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>

#include "quorvane_storage/categories.hpp"
#include "quorvane_storage/lean_entries.hpp"
#include "quorvane_storage/repository.hpp"
#include "quorvane_sync/engine/materialise.hpp"
#include "quorvane_sync/migrate/migrate.hpp"
#include "quorvane_sync/migrate/migrate_sliced.hpp"
#include "engine/shortcuts.hpp"
#include "quorvane_sync/store/meta.hpp"
#include "quorvane_sync/store/schema.hpp"

namespace quorvane_sync::migrate {

namespace {

// A read failure that means a stored row is damaged rather than the
// database failing.
SyncError seeds_read_failure(quorvane_storage::StorageError error, const char* damaged_text) {
    // A value that cannot be converted or has the wrong column type points at the row, so the
    // caller's text replaces the storage error. Other failures are passed on unchanged.
    if (error.is<quorvane_storage::ConversionFailure>() || error.is<quorvane_storage::InvalidColumnType>())
        return SyncError::corrupt(damaged_text);
    return SyncError(std::move(error));
}

std::optional<Timestamp> seeds_time_of_ms(std::int64_t ms) {
    // Both ends of the range are allowed.
    if (ms < kFirstCalendarMs || ms > kLastCalendarMs) return std::nullopt;
    return Timestamp{std::chrono::milliseconds{ms}};
}

// When the record was created and last written, or none when either lies
// outside the times a row can hold.
std::optional<std::pair<Timestamp, Timestamp>> seeds_record_times(const RecordMeta& record) {
    // Starting from the creation time keeps the update time from falling before it: created at
    // 5000 with its newest write at 4000 gives 5000 for both.
    std::int64_t latest = record.created;
    const auto consider = [&latest](Hlc hlc) {
        const auto ms = physical_of(hlc);  // below 2^48: always fits
        if (static_cast<std::int64_t>(ms) > latest) latest = static_cast<std::int64_t>(ms);
    };
    for (const auto& slot : record.slots)
        if (slot) consider(slot->stamp.hlc);
    // A deletion counts as a write too, so it can be what sets the update time.
    if (record.deleted) consider(record.deleted->hlc);
    const auto created = seeds_time_of_ms(record.created);
    const auto updated = seeds_time_of_ms(latest);
    if (!created || !updated) return std::nullopt;
    return std::pair{*created, *updated};
}

// The notebook's categories as seeds: each rebuilt from its registers when
// sync holds them, else from its row, at the times its metadata holds.
SyncResult<std::vector<SeedRecord>> seeds_of_categories(quorvane_storage::Connection& conn, bool installed,
                                                        Timestamp now) {
    auto categories = quorvane_storage::categories::all_with_order(conn);
    if (!categories)
        return quorvane_support::fail(seeds_read_failure(std::move(categories).error(), "category row is malformed"));

    std::vector<SeedRecord> seeds;
    seeds.reserve(categories->size());
    for (auto& [category, sort_order] : *categories) {
        std::optional<RecordMeta> meta;
        // Without the sync schema no metadata is looked up, and every category then comes from its
        // row.
        if (installed) meta = QV_TRY(store::meta::load(conn, DocType::category(), RecordId(category.id)));

        std::optional<CategoryBody> rebuilt;
        if (meta) {
            // Registers that do not yield a whole category leave this empty, and the row is used
            // below even though metadata exists.
            if (auto from_registers = engine::category_from_registers(*meta))
                rebuilt = CategoryBody{std::move(from_registers->first), from_registers->second};
        }
        if (!rebuilt) {
            // Only a shortcut taken from the row goes through this step; one rebuilt from
            // registers is used as it stands.
            category.shortcut = engine::unparked_shortcut(category.shortcut);
            rebuilt = CategoryBody{std::move(category), sort_order};
        }

        // Now stands for both times when there is no metadata or its times are out of range. Equal
        // times make import_events produce a single event for the category.
        std::pair<Timestamp, Timestamp> times{now, now};
        if (meta) {
            // The times are taken from the metadata even when the body had to come from the row.
            if (auto held = seeds_record_times(*meta)) times = *held;
        }
        seeds.push_back(SeedRecord{std::move(*rebuilt), times.first, times.second});
    }
    return seeds;
}

}  // namespace

// Reads whole entries, so the notebook's text is held in memory at once. One damaged row fails the
// entire read rather than being left out.
SyncResult<std::vector<SeedRecord>> seed_records_from_store(quorvane_storage::Connection& conn, Timestamp now) {
    const bool installed = QV_TRY(store::schema::is_installed(conn));

    auto entries = quorvane_storage::repository::all_without_vectors(conn);
    if (!entries) return quorvane_support::fail(seeds_read_failure(std::move(entries).error(), "entry row is malformed"));
    auto categories = QV_TRY(seeds_of_categories(conn, installed, now));

    std::vector<SeedRecord> seeds;
    seeds.reserve(entries->size() + categories.size());
    for (auto& entry : *entries) seeds.push_back(SeedRecord::entry(std::move(entry)));
    for (auto& category : categories) seeds.push_back(std::move(category));
    return seeds;
}

// Gives the same kinds of seeds in the same notes-then-categories layout, but the notes carry only
// id and times. Their bodies are empty, so these seeds serve for timing and not for writing note
// text.
SyncResult<std::vector<SeedRecord>> timed_seeds_from_store(quorvane_storage::Connection& conn, Timestamp now) {
    const bool installed = QV_TRY(store::schema::is_installed(conn));

    auto times = quorvane_storage::repository::all_times(conn);
    if (!times) return quorvane_support::fail(seeds_read_failure(std::move(times).error(), "entry row is malformed"));
    auto categories = QV_TRY(seeds_of_categories(conn, installed, now));

    std::vector<SeedRecord> seeds;
    seeds.reserve(times->size() + categories.size());
    for (auto& note : *times) {
        auto entry = quorvane_storage::repository::Entry::make(std::move(note.id), {}, note.createdAt);
        // Entry::make is given only the creation time, so the update time has to be set
        // afterwards.
        entry.updatedAt = note.updatedAt;
        seeds.push_back(SeedRecord::entry(std::move(entry)));
    }
    for (auto& category : categories) seeds.push_back(std::move(category));
    return seeds;
}

// Only the outlines and the categories are loaded here; note bodies are fetched later through the
// read callback. That callback keeps a reference to the connection, so the reader must outlive the
// windows.
SyncResult<SeedWindows> seed_windows_from_store(quorvane_storage::Connection& reader, Timestamp now) {
    const bool installed = QV_TRY(store::schema::is_installed(reader));

    auto times = quorvane_storage::lean_entries::all_times(reader);
    if (!times) return quorvane_support::fail(seeds_read_failure(std::move(times).error(), "entry row is malformed"));
    // Shared ownership keeps the categories alive inside the callback after this function returns,
    // and copies of the callback share one list.
    auto categories = std::make_shared<const std::vector<SeedRecord>>(
        QV_TRY(seeds_of_categories(reader, installed, now)));

    SeedWindows windows;
    windows.outlines.reserve(times->size() + categories->size());
    // Notes fill the first positions and categories follow. The row flags and the callback both
    // tell the two apart by position alone, so this order must not change.
    for (auto& entry : *times) {
        windows.outlines.push_back(SeedOutline{RecordKey{RecordId(entry.id), DocType::note()}, entry.createdAt,
                                               entry.updatedAt, {}});
    }
    for (const auto& category : *categories) windows.outlines.push_back(outline_of(category));

    const std::size_t notes = times->size();
    windows.from_rows.assign(windows.outlines.size(), false);
    // Three notes and two categories give three true flags and then two false ones.
    std::fill_n(windows.from_rows.begin(), notes, true);
    windows.read = [&reader, categories, notes](std::span<const SeedOutline> outlines,
                                                std::span<const std::size_t> positions,
                                                std::map<std::size_t, SeedRecord>& into) -> SyncResult<void> {
        std::vector<quorvane_storage::domain::Uuid> ids;
        std::map<std::string, std::size_t, std::less<>> position_of;
        for (const std::size_t at : positions) {
            // With three notes, position 4 is the category at index 1. It is copied, as the shared
            // list stays in use for later reads.
            if (at >= notes) {
                into.emplace(at, (*categories)[at - notes]);
                continue;
            }
            const RecordId& id = outlines[at].key->id;
            ids.push_back(id.uuid());
            // Rows are matched back to their positions by id, so the order in which they are
            // fetched does not matter.
            position_of.emplace(id.text(), at);
        }
        // A window that holds only categories needs no query.
        if (ids.empty()) return {};
        auto entries = quorvane_storage::lean_entries::fetch_many(reader, ids);
        if (!entries)
            return quorvane_support::fail(seeds_read_failure(std::move(entries).error(), "entry row is malformed"));
        for (auto& entry : *entries) {
            const auto found = position_of.find(entry.id.text());
            // A note whose row has gone since the outlines were read gets no body in the map. The
            // sliced import takes a missing body as a sign to pass over that event.
            if (found != position_of.end()) into.emplace(found->second, SeedRecord::entry(std::move(entry)));
        }
        return {};
    };
    return windows;
}

}  // namespace quorvane_sync::migrate
