// The held seeds of a join: the caller's stash merged with the notebook rows
// that sync has not seen yet.
#include <map>
#include <variant>

#include "quorvane_sync/join/join.hpp"
#include "quorvane_sync/store/kept.hpp"
#include "quorvane_sync/store/meta.hpp"
#include "quorvane_sync/store/schema.hpp"

namespace quorvane_sync::migrate {

namespace {

// Whether a notebook row still has to reach the account: a note whose local
// copy a join kept, or any record sync holds no metadata for (every record,
// while the sync tables are not all there).
SyncResult<bool> row_is_held(quorvane_storage::Connection& conn, const RecordKey& key, bool installed,
                             const std::set<RecordId>& kept) {
    if (key.doc.is_note() && kept.contains(key.id)) return true;
    if (!installed) return true;
    const auto meta = QV_TRY(store::meta::load(conn, key.doc, key.id));
    return !meta.has_value();
}

// A stash seed against the held notebook row of the same record: a category
// takes the row's body with the stash's times; an entry the whole seed
// changed later, the row at equal milliseconds.
SeedRecord merged_with_row(const SeedRecord& stashed, const SeedRecord& row) {
    if (std::holds_alternative<CategoryBody>(stashed.body)) {
        return SeedRecord{row.body, stashed.record_created_at, stashed.record_updated_at};
    }
    return seed_ms(stashed.record_updated_at) > seed_ms(row.record_updated_at) ? stashed : row;
}

}  // namespace

SyncResult<std::vector<SeedRecord>> join_stash_as_held(quorvane_storage::Connection& conn,
                                                       std::span<const SeedRecord> stash,
                                                       quorvane_storage::domain::Timestamp now) {
    auto read = seed_records_from_store(conn, now);
    if (!read) {
        if (read.error().get_if<SyncError::Corrupt>()) return std::vector<SeedRecord>(stash.begin(), stash.end());
        return quorvane_support::fail(std::move(read).error());
    }
    const auto store_seeds = std::move(read).value();
    const bool installed = QV_TRY(store::schema::is_installed(conn));
    const auto kept_ids = QV_TRY(store::kept::ids(conn));
    const std::set<RecordId> kept(kept_ids.begin(), kept_ids.end());

    // Held rows in notebook order, with where each record's row sits.
    std::vector<std::pair<RecordKey, const SeedRecord*>> held_rows;
    std::map<RecordKey, const SeedRecord*> held_by_key;
    for (const auto& seed : store_seeds) {
        const auto key = seed.key();
        if (!key) continue;
        if (!QV_TRY(row_is_held(conn, *key, installed, kept))) continue;
        held_rows.emplace_back(*key, &seed);
        held_by_key.emplace(*key, &seed);
    }

    std::vector<SeedRecord> held;
    held.reserve(stash.size() + held_rows.size());
    std::set<RecordKey> in_stash;
    for (const auto& stashed : stash) {
        const auto key = stashed.key();
        if (!key || std::holds_alternative<SettingBody>(stashed.body)) {
            held.push_back(stashed);
            continue;
        }
        in_stash.insert(*key);
        const auto row = held_by_key.find(*key);
        held.push_back(row == held_by_key.end() ? stashed : merged_with_row(stashed, *row->second));
    }
    for (const auto& [key, row] : held_rows) {
        if (!in_stash.contains(key)) held.push_back(*row);
    }
    return held;
}

}  // namespace quorvane_sync::migrate
