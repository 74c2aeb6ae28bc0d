// Building the compaction snapshot from the stored records, and recording it
// once the relay has accepted it.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "quorvane_sync/engine/conflict_copies.hpp"
#include "quorvane_sync/engine/engine.hpp"
#include "quorvane_sync/store/cursor.hpp"
#include "engine/collectable.hpp"
#include "store/held.hpp"
#include "quorvane_sync/store/kept.hpp"
#include "quorvane_sync/store/meta.hpp"

namespace quorvane_sync::engine {

namespace {

using quorvane_support::fail;

SyncResult<quorvane_storage::write_marks::WriteMark> writes_seen(quorvane_storage::Connection& conn) {
    return QV_TRY(quorvane_storage::write_marks::now(conn));
}

// What a record is compared with after the build: its row as stored, byte
// for byte (the same bytes decode to the same record).
primitives::Sha256Digest built_digest(const quorvane_storage::sync_meta_rows::Full& row) {
    return store::meta::row_digest(row.created, row.deleted, row.versions);
}

// The generation the relay must still hold for the snapshot to follow it.
SyncResult<std::uint64_t> expected_generation(quorvane_storage::Connection& conn) {
    const auto row = QV_TRY(store::cursor::load(conn));
    if (!row) return fail(SyncError(SyncError::NotInstalled{}));
    // The generation column is signed: a value whose successor it cannot
    // store (the largest, or a negative one read as beyond it) ends here.
    if (row->generation < 0 || row->generation == std::numeric_limits<std::int64_t>::max()) {
        return fail(SyncError::corrupt("the snapshot generation is saturated"));
    }
    return static_cast<std::uint64_t>(row->generation);
}

// The spooled encoding goes to disk in pieces of about this size.
constexpr std::size_t kSpoolPiece = 1u << 20;

// The unmarked records' indices ordered by where their rows lie.
std::vector<std::uint32_t> by_place(const std::vector<std::int64_t>& places) {
    std::vector<std::uint32_t> order(places.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::uint32_t>(i);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return places[a] < places[b]; });
    return order;
}

}  // namespace

// A tombstone may leave the snapshots once every device has read past the
// snapshot that carried it in (its watermark at or below the floor) and it has
// stood in snapshots for the tombstone lifetime, so that a device offline for
// less than that still learns of the delete.
bool collectable(const RecordMeta& record, const store::meta::Carried& carried, std::uint64_t floor,
                 std::uint64_t clock_ms) {
    if (record.is_live() || !carried.at_ms) return false;
    if (static_cast<std::uint64_t>(carried.watermark) > floor) return false;
    const auto marked = static_cast<std::uint64_t>(*carried.at_ms);
    constexpr auto kLargest = std::numeric_limits<std::uint64_t>::max();
    const std::uint64_t due = marked > kLargest - kTombstoneLifetimeMs ? kLargest : marked + kTombstoneLifetimeMs;
    return clock_ms >= due;
}

SyncResult<Compaction> Engine::compact(quorvane_storage::Connection& conn, std::uint64_t watermark,
                                       std::uint64_t floor) const {
    const auto mark = QV_TRY(writes_seen(conn));
    auto out = QV_TRY(compact_read(conn, watermark, floor, physical_of(clock_.last())));
    out.writes_when_built = mark;
    return out;
}

SyncResult<Compaction> Engine::compact_read(quorvane_storage::Connection& conn, std::uint64_t watermark,
                                            std::uint64_t floor, std::uint64_t clock_ms) {
    Compaction out;
    out.expected_generation = QV_TRY(expected_generation(conn));

    struct Stored {
        RecordMeta record;
        std::optional<store::meta::Carried> carried;
        std::optional<primitives::Sha256Digest> digest;  // of an unmarked row
    };
    std::vector<Stored> stored;
    QV_TRY_VOID(store::meta::each_record_placed(
        conn, [&](RecordMeta&& record, std::optional<store::meta::Carried> carried,
                  const quorvane_storage::sync_meta_rows::Full& row) {
            std::optional<primitives::Sha256Digest> digest;
            if (!carried || !carried->at_ms) digest = built_digest(row);
            stored.push_back(Stored{std::move(record), carried, digest});
            return true;
        }));
    out.kept.reserve(stored.size());
    auto& records = out.snapshot.state.records;
    for (auto& [record, carried, digest] : stored) {
        RecordKey key{record.id, record.doc};
        if (carried && collectable(record, *carried, floor, clock_ms)) {
            out.collected_watermark =
                std::max(out.collected_watermark, static_cast<std::uint64_t>(carried->watermark));
            out.collected.push_back(std::move(key));
            out.collected_records.push_back(std::move(record));
            continue;
        }
        out.kept.push_back(key);
        if (digest) {
            out.unmarked.push_back(key);
            out.unmarked_built.push_back(*digest);
        }
        // Stored order is key order, so every record goes in at the end.
        records.emplace_hint(records.end(), std::move(key), std::move(record));
    }
    stored.clear();
    for (auto& copy : QV_TRY(load_conflict_copies(conn))) out.snapshot.state.add_conflict(std::move(copy));
    out.snapshot.generation = out.expected_generation + 1;
    out.snapshot.watermark = watermark;
    return out;
}

SyncResult<Compaction> Engine::compact_spooled(quorvane_storage::Connection& conn, std::uint64_t watermark,
                                               std::uint64_t floor, std::uint64_t clock_ms, snapshot::Spool& spool) {
    Compaction out;
    out.expected_generation = QV_TRY(expected_generation(conn));
    out.snapshot.generation = out.expected_generation + 1;
    out.snapshot.watermark = watermark;
    // Room for the header, written once the counts are known.
    std::vector<std::uint8_t> pending(snapshot::kHeaderBytes, 0);
    std::uint32_t records = 0;
    std::optional<RecordKey> previous;
    bool in_key_order = true;
    std::optional<SyncError> failed;
    std::vector<std::int64_t> unmarked_places;
    const auto flush = [&]() -> SyncResult<void> {
        QV_TRY_VOID(spool.append(pending));
        pending.clear();
        return {};
    };
    const auto each = [&](RecordMeta&& record, std::optional<store::meta::Carried> carried,
                          const quorvane_storage::sync_meta_rows::Full& row) {
        RecordKey key{record.id, record.doc};
        if (carried && collectable(record, *carried, floor, clock_ms)) {
            out.collected_watermark = std::max(out.collected_watermark, static_cast<std::uint64_t>(carried->watermark));
            out.collected.push_back(std::move(key));
            out.collected_records.push_back(std::move(record));
            return true;
        }
        // The encoding is in key order: rows that are not (two ids that
        // read as one) take the whole build, which sorts them.
        if (previous && !(*previous < key)) {
            in_key_order = false;
            return false;
        }
        out.kept.push_back(key);
        put_record_encoding(pending, key, record);
        if (!carried || !carried->at_ms) {
            out.unmarked.push_back(key);
            out.unmarked_built.push_back(built_digest(row));
            unmarked_places.push_back(row.place);
        }
        ++records;
        previous = std::move(key);
        if (pending.size() < kSpoolPiece) return true;
        if (auto written = flush(); !written) {
            failed = std::move(written).error();
            return false;
        }
        return true;
    };
    QV_TRY_VOID(store::meta::each_record_placed(conn, each));
    if (failed) return fail(std::move(*failed));
    if (!in_key_order) {
        auto whole = QV_TRY(compact_read(conn, watermark, floor, clock_ms));
        spool = QV_TRY(snapshot::Spool::open(snapshot::Spool::folder_of(conn)));
        QV_TRY_VOID(spool.append(whole.snapshot.encode()));
        whole.snapshot.state = State{};
        return whole;
    }
    State copies;
    for (auto& copy : QV_TRY(load_conflict_copies(conn))) copies.add_conflict(std::move(copy));
    for (const auto& [id, copy] : copies.conflicts) put_copy_encoding(pending, copy);
    QV_TRY_VOID(flush());
    std::vector<std::uint8_t> header;
    snapshot::put_header(header, out.snapshot.generation, watermark, records,
                         static_cast<std::uint32_t>(copies.conflicts.size()));
    QV_TRY_VOID(spool.write_at(0, header));
    out.record_order = by_place(unmarked_places);
    out.unmarked_places = std::move(unmarked_places);
    return out;
}

SyncResult<void> Engine::compaction_accepted(quorvane_storage::Connection& conn, const Compaction& compaction) {
    QV_TRY(record_compaction_slice(conn, compaction, 0, compaction.unmarked.size(), true, compaction.writes_when_built));
    return {};
}

SyncResult<std::optional<quorvane_storage::write_marks::WriteMark>> Engine::record_compaction_slice(
    quorvane_storage::Connection& conn, const Compaction& compaction, std::size_t from, std::size_t to, bool last,
    std::optional<quorvane_storage::write_marks::WriteMark> seen) {
    const std::uint64_t clock_ms = physical_of(clock_.last());
    to = std::min(to, compaction.unmarked.size());
    bool untouched = false;
    QV_TRY_VOID(quorvane_storage::write(conn, [&](quorvane_storage::Connection& inside) -> SyncResult<void> {
        // Nothing written since the build: everything is stored as built.
        untouched = seen && QV_TRY(writes_seen(inside)) == *seen;
        const auto as_built = [&](const RecordKey& key, const RecordMeta& built_record) -> SyncResult<bool> {
            if (untouched) return true;
            return QV_TRY(store::meta::load(inside, key.doc, key.id)) == built_record;
        };
        const auto digest_as_built = [&](const RecordKey& key, const primitives::Sha256Digest& built) -> SyncResult<bool> {
            if (untouched) return true;
            return QV_TRY(store::meta::stored_digest(inside, key.doc, key.id)) == built;
        };
        // A record marked when built keeps its mark, and any change since
        // cleared it: only the unmarked ones still stored as built are marked.
        // The slices follow the record order where the build gave one.
        const bool ordered = compaction.record_order.size() == compaction.unmarked.size();
        const bool placed = compaction.unmarked_places.size() == compaction.unmarked.size();
        std::vector<RecordKey> carried;
        std::vector<std::int64_t> carried_places;
        if (placed) {
            carried_places.reserve(to > from ? to - from : 0);
        } else {
            carried.reserve(to > from ? to - from : 0);
        }
        for (std::size_t at = from; at < to; ++at) {
            const std::size_t i = ordered ? compaction.record_order[at] : at;
            const auto& key = compaction.unmarked[i];
            if (i >= compaction.unmarked_built.size()) continue;
            const auto& built = compaction.unmarked_built[i];
            if (placed) {
                // Read where the build read it; a row no longer there (written
                // again under a new rowid) is read by its key.
                const std::int64_t place = compaction.unmarked_places[i];
                const auto there = untouched ? std::optional(built) : QV_TRY(store::meta::placed_digest(inside, key, place));
                if (there) {
                    if (*there == built) carried_places.push_back(place);
                    continue;
                }
            }
            if (QV_TRY(digest_as_built(key, built))) carried.push_back(key);
        }
        const auto watermark = static_cast<std::int64_t>(compaction.snapshot.watermark);
        QV_TRY_VOID(store::meta::mark_carried(inside, carried, watermark, static_cast<std::int64_t>(clock_ms)));
        QV_TRY_VOID(
            store::meta::mark_carried_placed(inside, carried_places, watermark, static_cast<std::int64_t>(clock_ms)));
        if (!last) return {};
        std::vector<RecordId> notes;
        for (std::size_t i = 0; i < compaction.collected.size(); ++i) {
            const auto& key = compaction.collected[i];
            // A tombstone written over since the build stays: its change
            // reaches the other devices through the log after the snapshot.
            if (i >= compaction.collected_records.size() || !QV_TRY(as_built(key, compaction.collected_records[i]))) {
                continue;
            }
            QV_TRY_VOID(store::meta::remove(inside, key.doc, key.id));
            QV_TRY_VOID(store::held::forget(inside, key.doc, key.id));
            if (key.doc.is_note()) notes.push_back(key.id);
        }
        QV_TRY_VOID(store::kept::forget(inside, notes));
        const auto generation = static_cast<std::int64_t>(compaction.snapshot.generation);
        QV_TRY_VOID(store::cursor::set_snapshot(inside, generation,
                                                static_cast<std::int64_t>(compaction.snapshot.watermark)));
        QV_TRY_VOID(store::cursor::set_sealed_generation(inside, generation));
        return {};
    }));
    // The mark after this write stands for the build only while nothing
    // else was written since it: a write before this slice may have changed
    // a record of a later one, which must then be compared.
    if (!untouched) return std::optional<quorvane_storage::write_marks::WriteMark>{};
    return std::optional<quorvane_storage::write_marks::WriteMark>(QV_TRY(writes_seen(conn)));
}

}  // namespace quorvane_sync::engine
