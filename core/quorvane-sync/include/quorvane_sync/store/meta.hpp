// The metadata of every synced record beside its notebook row: creation
// time, delete stamp and one register slot per tag, packed into the
// "versions" blob (format 2):
//
//   version (2), n, then n entries, entry i for tag i:
//     0                       no slot
//     1, hlc (8), device (16), base flag (0, or 1 and a base hlc of 8),
//        value tag, value     a slot; the value as in an op's register write
//
// Strict reads (load, load_all, each_record) fail on the first damaged row; lenient ones
// (load_doc, readable_slots, tombstones_held) pass damaged rows over.
// Nothing here opens a transaction.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <tuple>
#include <utility>
#include <vector>

#include "quorvane_storage/sqlite.hpp"
#include "quorvane_storage/sync/meta_rows.hpp"
#include "quorvane_support/result.hpp"
#include "quorvane_sync/crypto_primitives.hpp"
#include "quorvane_sync/doc.hpp"
#include "quorvane_sync/hlc.hpp"
#include "quorvane_sync/state.hpp"
#include "quorvane_sync/sync_error.hpp"

namespace quorvane_sync::store::meta {

using Slots = std::vector<std::optional<RegisterSlot>>;

// When a record was carried over a snapshot adoption untouched.
struct Carried {
    std::int64_t watermark = 0;
    std::optional<std::int64_t> at_ms;  // none in rows of an older layout

    friend bool operator==(const Carried&, const Carried&) = default;
};

std::vector<std::uint8_t> encode_versions(const RecordMeta& record);
// Always as many slots as the kind has registers: missing tags are absent,
// entries beyond them are read and dropped.
SyncResult<Slots> decode_versions(DocType doc, std::span<const std::uint8_t> blob);

SyncResult<std::optional<RecordMeta>> load(quorvane_storage::Connection& conn, DocType doc, const RecordId& id);
// Replaces the row; the carried mark is cleared.
SyncResult<void> save(quorvane_storage::Connection& conn, const RecordMeta& record);
// The row `save` writes for the record, and such rows written as `save` of
// each in turn would write them.
quorvane_storage::sync_meta_rows::Saved saved_row(const RecordMeta& record);
SyncResult<void> save_rows(quorvane_storage::Connection& conn,
                           std::span<const quorvane_storage::sync_meta_rows::Saved> rows);
// As save_rows of records that have no row yet, each once (a stored one
// fails the write).
SyncResult<void> add_rows(quorvane_storage::Connection& conn,
                          std::span<const quorvane_storage::sync_meta_rows::Saved> rows);
// By record id, then doc code; all or nothing.
SyncResult<std::vector<std::pair<RecordMeta, std::optional<Carried>>>> load_all(quorvane_storage::Connection& conn);
// The same records in the same order, handed to `each` one at a time until
// it answers false; the first damaged row ends the read with its error.
SyncResult<void> each_record(quorvane_storage::Connection& conn,
                             const std::function<bool(RecordMeta&&, std::optional<Carried>)>& each);
// The same, each record with its row as stored (`place`: where it lies in
// the table; rows near in it share pages).
SyncResult<void> each_record_placed(
    quorvane_storage::Connection& conn,
    const std::function<bool(RecordMeta&&, std::optional<Carried>, const quorvane_storage::sync_meta_rows::Full&)>& each);
// A digest of a record's row as stored, byte for byte: its creation time,
// delete stamp and versions blob (the carried mark aside). Two rows of one
// key with the same digest hold the same record.
primitives::Sha256Digest row_digest(std::int64_t created, const std::optional<quorvane_storage::Bytes>& deleted,
                                    std::span<const std::uint8_t> versions);
// The digest of the record's stored row; none without a row.
SyncResult<std::optional<primitives::Sha256Digest>> stored_digest(quorvane_storage::Connection& conn, DocType doc,
                                                                   const RecordId& id);
// The same of the row at `place` (where each_record_placed read it), none
// where that place holds no row or another record's.
SyncResult<std::optional<primitives::Sha256Digest>> placed_digest(quorvane_storage::Connection& conn,
                                                                   const RecordKey& key, std::int64_t place);
// As mark_carried, of the rows at `places`.
SyncResult<void> mark_carried_placed(quorvane_storage::Connection& conn, std::span<const std::int64_t> places,
                                     std::int64_t watermark, std::int64_t at_ms);
// One kind, by record id.
SyncResult<std::vector<RecordMeta>> load_doc(quorvane_storage::Connection& conn, DocType doc);
// Each stored record replaces the state's record of its key; a key without a
// row leaves the state as it is. The first failure ends it.
SyncResult<void> load_into(quorvane_storage::Connection& conn, State& state, std::span<const RecordKey> keys);
// The present slots of one tag of one kind, by record id.
SyncResult<std::map<RecordId, RegisterSlot>> readable_slots(quorvane_storage::Connection& conn, DocType doc,
                                                             std::uint8_t tag);
// Deleted notes and categories with their delete stamps, in the order read.
SyncResult<std::vector<std::tuple<DocType, RecordId, Stamp>>> tombstones_held(quorvane_storage::Connection& conn);
// A record already marked with a time keeps its mark; a watermark already
// there stays.
SyncResult<void> mark_carried(quorvane_storage::Connection& conn, std::span<const RecordKey> keys,
                              std::int64_t watermark, std::int64_t at_ms);
SyncResult<std::uint64_t> count(quorvane_storage::Connection& conn);
// Whether any record of the kind is stored.
SyncResult<bool> any_of(quorvane_storage::Connection& conn, DocType doc);
SyncResult<void> remove(quorvane_storage::Connection& conn, DocType doc, const RecordId& id);
SyncResult<void> clear(quorvane_storage::Connection& conn);

}  // namespace quorvane_sync::store::meta
