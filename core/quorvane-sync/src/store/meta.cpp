/*
 * Maps RecordMeta to and from database rows, packing a record's slots into one binary blob.
 * encode_versions and decode_versions are the two halves of that format and have to change
 * together. Strict reads (load, load_all, each_record, load_into) fail on a damaged row, while
 * lenient ones (load_doc, readable_slots, tombstones_held) leave it out. save_rows and add_rows
 * take rows in the form saved_row builds. Digests cover the stored columns as they are, so rows
 * can be compared without being decoded.
 */
#include "quorvane_sync/store/meta.hpp"

#include <limits>
#include <map>

#include "quorvane_storage/sync/meta_carried_rows.hpp"
#include "quorvane_storage/sync/meta_rows.hpp"
#include "quorvane_support/utf8.hpp"
#include "quorvane_sync/op.hpp"

namespace quorvane_sync::store::meta {

namespace {

namespace rows = quorvane_storage::sync_meta_rows;
using quorvane_storage::Bytes;
using quorvane_storage::Value;

// Written as the first byte of the blob. decode_versions refuses any other value, so a change to
// the layout needs a new number here.
constexpr std::uint8_t kVersionsFormat = 2;

SyncError meta_corrupt(const char* what) { return SyncError::corrupt(std::string("sync_record_meta.") + what); }

// Only the low 8 bits count: a column value of 258 reads as code 2.
DocType doc_of_column(std::int64_t code) { return DocType::from_code(static_cast<std::uint8_t>(code & 0xFF)); }

// The length is tested before the fixed span is formed, since that span covers 24 bytes whatever
// the blob holds.
std::optional<Stamp> stamp_of(std::span<const std::uint8_t> bytes) {
    if (bytes.size() != 24) return std::nullopt;
    return Stamp::from_bytes(std::span<const std::uint8_t, 24>(bytes.data(), 24));
}

// No value means the record is not deleted. A stamp of the wrong length is an error and is not
// taken for a missing one.
SyncResult<std::optional<Stamp>> strict_deleted(const std::optional<Bytes>& deleted) {
    if (!deleted) return std::optional<Stamp>{};
    auto stamp = stamp_of(*deleted);
    if (!stamp) return quorvane_support::fail(meta_corrupt("deletedStamp is not 24 bytes"));
    return std::optional<Stamp>{*stamp};
}

// The device of the slot read before, taken again while the next slot's
// bytes are the same: a record's slots are mostly one device's.
struct SlotDevice {
    std::array<std::uint8_t, 16> bytes{};
    // Empty until the first slot has been read, so the zeroed bytes above are not mistaken for a
    // device already seen.
    std::optional<DeviceId> id;
};

// Reads one slot in the order encode_versions writes it: time, 16 device bytes, base flag, the
// base if the flag is 1, value tag, value. The caller has already read the present flag. A base
// flag other than 0 or 1 is refused, as it leaves open whether a base follows.
SyncResult<RegisterSlot> read_slot(ByteReader& reader, SlotDevice& before) {
    const auto hlc = QV_TRY(reader.u64());
    const auto device_bytes = QV_TRY(reader.take(16));
    std::array<std::uint8_t, 16> device{};
    std::copy(device_bytes.begin(), device_bytes.end(), device.begin());
    const auto base_flag = QV_TRY(reader.u8());
    std::optional<Hlc> base;
    if (base_flag == 1) {
        base = QV_TRY(reader.u64());
    } else if (base_flag != 0) {
        return quorvane_support::fail(meta_corrupt("versions: bad base flag"));
    }
    const auto value_tag = QV_TRY(reader.u8());
    auto value = QV_TRY(read_value(value_tag, reader));
    // Comparing raw bytes saves building a DeviceId for each slot: for slots of devices A, A, B it
    // is built twice.
    if (!before.id || before.bytes != device) {
        before.bytes = device;
        before.id = DeviceId::from_bytes(device);
    }
    return RegisterSlot{base, Stamp{hlc, *before.id}, std::move(value)};
}

// A lenient read's record: none for a row that does not decode.
std::optional<RecordMeta> lenient_record(DocType doc, const Value& record, std::int64_t created, const Value& deleted,
                                         const Value& versions) {
    const auto* text = std::get_if<std::string>(&record);
    if (!text || !quorvane_support::utf8::is_valid(*text)) return std::nullopt;
    auto id = RecordId::parse(*text);
    if (!id) return std::nullopt;
    std::optional<Stamp> stamp;
    // A blob must be a whole stamp and no value means not deleted. Anything else, such as a number
    // or text, marks the row as damaged, so it is dropped and not taken for a live record.
    if (const auto* bytes = std::get_if<Bytes>(&deleted)) {
        stamp = stamp_of(*bytes);
        if (!stamp) return std::nullopt;
    } else if (!std::holds_alternative<std::monostate>(deleted)) {
        return std::nullopt;
    }
    const auto* blob = std::get_if<Bytes>(&versions);
    if (!blob) return std::nullopt;
    // The decoder's error is discarded here; the caller learns only that there is no record.
    auto slots = decode_versions(doc, *blob);
    if (!slots) return std::nullopt;
    return RecordMeta{std::move(*id), std::move(*slots), stamp, created, doc};
}

}  // namespace

// Writes the format byte and the slot count, then each slot behind a present flag. Two slots, the
// first empty and the second without a base, give 2, 2, 0, 1, then the 8-byte time, 16 device
// bytes, 0, the value tag and the value.
std::vector<std::uint8_t> encode_versions(const RecordMeta& record) {
    std::size_t bound = 2;
    // The 35 is 1 present flag, 8 for the time, 16 for the device, 1 base flag, 8 for the base and
    // 1 value tag; an empty slot takes its flag alone. The sum only sizes the reserve, so a slot
    // without a base merely leaves 8 bytes unused.
    for (const auto& slot : record.slots) bound += slot ? 35 + value_size_bound(slot->value) : 1;
    std::vector<std::uint8_t> out;
    out.reserve(bound);
    out.push_back(kVersionsFormat);
    // The count has one byte, so a record must have at most 255 slots to be read back.
    out.push_back(static_cast<std::uint8_t>(record.slots.size()));
    for (const auto& slot : record.slots) {
        if (!slot) {
            out.push_back(0);
            continue;
        }
        out.push_back(1);
        put_u64(out, slot->stamp.hlc);
        const auto device = slot->stamp.device.bytes();
        out.insert(out.end(), device.begin(), device.end());
        if (slot->base) {
            out.push_back(1);
            put_u64(out, *slot->base);
        } else {
            out.push_back(0);
        }
        out.push_back(value_tag_of(slot->value.kind()));
        write_value(out, slot->value);
    }
    return out;
}

// The result has as many slots as the schema of `doc`, whatever count the blob gives. With 5
// registers, a blob of 3 slots leaves the last two empty, and a blob of 7 has its last two read
// and checked but not kept.
SyncResult<Slots> decode_versions(DocType doc, std::span<const std::uint8_t> blob) {
    ByteReader reader(blob);
    const auto format = QV_TRY(reader.u8());
    if (format != kVersionsFormat) return quorvane_support::fail(meta_corrupt("versions: unknown version"));
    const auto n = QV_TRY(reader.u8());
    const std::size_t registers = schema_of(doc).size();
    Slots slots(registers);
    SlotDevice device;
    for (std::size_t i = 0; i < n; ++i) {
        const auto present = QV_TRY(reader.u8());
        if (present == 0) continue;
        if (present != 1) return quorvane_support::fail(meta_corrupt("versions: bad present flag"));
        auto slot = QV_TRY(read_slot(reader, device));
        // A slot beyond the schema still has to be parsed, because only reading it shows where the
        // next one starts.
        if (i < registers) slots[i] = std::move(slot);
    }
    // Bytes left over mean that the count and the contents disagree, so the whole blob is refused.
    if (reader.remaining() != 0) return quorvane_support::fail(meta_corrupt("versions: trailing bytes"));
    return slots;
}

// A missing row gives an empty optional and a damaged one an error, so a caller can tell a new
// record from a broken one.
SyncResult<std::optional<RecordMeta>> load(quorvane_storage::Connection& conn, DocType doc, const RecordId& id) {
    auto row = QV_TRY(rows::read(conn, doc.code(), id.text()));
    if (!row) return std::optional<RecordMeta>{};
    auto deleted = QV_TRY(strict_deleted(row->deleted));
    auto slots = QV_TRY(decode_versions(doc, row->versions));
    return std::optional<RecordMeta>{RecordMeta{id, std::move(slots), deleted, row->created, doc}};
}

// Needs no connection, so rows can be prepared apart from the write. save goes through it too,
// which keeps single and bulk writes to the same bytes.
rows::Saved saved_row(const RecordMeta& record) {
    std::optional<Bytes> deleted;
    if (record.deleted) {
        const auto bytes = record.deleted->bytes();
        deleted = Bytes(bytes.begin(), bytes.end());
    }
    return rows::Saved{record.doc.code(), record.id.text(), record.created, std::move(deleted), encode_versions(record)};
}

SyncResult<void> save(quorvane_storage::Connection& conn, const RecordMeta& record) {
    const rows::Saved row = saved_row(record);
    QV_TRY_VOID(rows::save(conn, row.doc, row.record, row.created, row.deleted, row.versions));
    return {};
}

SyncResult<void> save_rows(quorvane_storage::Connection& conn, std::span<const rows::Saved> saved) {
    QV_TRY_VOID(rows::save_many(conn, saved));
    return {};
}

SyncResult<void> add_rows(quorvane_storage::Connection& conn, std::span<const rows::Saved> saved) {
    QV_TRY_VOID(rows::add_many(conn, saved));
    return {};
}

namespace {

// Unlike load, this takes the kind and the id from the row itself, so a bad id is an error here.
// The watermark alone decides whether there is a Carried; carried_ms is passed along as read.
SyncResult<std::pair<RecordMeta, std::optional<Carried>>> strict_full(const rows::Full& row) {
    const auto doc = doc_of_column(row.doc);
    auto id = RecordId::parse(row.record);
    if (!id) return quorvane_support::fail(meta_corrupt("recordID is not a UUID"));
    auto deleted = QV_TRY(strict_deleted(row.deleted));
    auto slots = QV_TRY(decode_versions(doc, row.versions));
    std::optional<Carried> carried;
    if (row.carried_watermark) carried = Carried{*row.carried_watermark, row.carried_ms};
    return std::pair{RecordMeta{std::move(*id), std::move(slots), deleted, row.created, doc}, carried};
}

}  // namespace

// Has all raw rows and all decoded records in memory at once; each_record hands them over one at a
// time instead.
SyncResult<std::vector<std::pair<RecordMeta, std::optional<Carried>>>> load_all(quorvane_storage::Connection& conn) {
    auto all = QV_TRY(rows::all(conn));
    std::vector<std::pair<RecordMeta, std::optional<Carried>>> out;
    out.reserve(all.size());
    for (auto& row : all) out.push_back(QV_TRY(strict_full(row)));
    return out;
}

// The walk's callback can answer only with a bool, so a decoding error is put aside in `damaged`,
// false is returned to end the walk, and the error is reported afterwards. Records ahead of the
// damaged row have already gone to `each` by then. A false from `each` itself is not an error.
SyncResult<void> each_record_placed(
    quorvane_storage::Connection& conn,
    const std::function<bool(RecordMeta&&, std::optional<Carried>, const rows::Full&)>& each) {
    std::optional<SyncError> damaged;
    QV_TRY_VOID(rows::each(conn, [&](rows::Full&& row) {
        auto record = strict_full(row);
        if (!record) {
            damaged = std::move(record).error();
            return false;
        }
        // strict_full reads the row through a const reference, so `each` gets it unchanged beside
        // the decoded record.
        return each(std::move(record->first), record->second, row);
    }));
    if (damaged) return quorvane_support::fail(std::move(*damaged));
    return {};
}

SyncResult<void> each_record(quorvane_storage::Connection& conn,
                             const std::function<bool(RecordMeta&&, std::optional<Carried>)>& each) {
    return each_record_placed(conn, [&](RecordMeta&& record, std::optional<Carried> carried, const rows::Full&) {
        return each(std::move(record), carried);
    });
}

// The versions go last and need no length of their own, because the two numbers in front have a
// fixed size and the second tells how long the stamp is.
primitives::Sha256Digest row_digest(std::int64_t created, const std::optional<Bytes>& deleted,
                                    std::span<const std::uint8_t> versions) {
    // The delete stamp's length goes first, so no two rows read as one.
    std::vector<std::uint8_t> head;
    put_u64(head, static_cast<std::uint64_t>(created));
    // A missing stamp is given the length 2^64 - 1, which no real blob can have, so it hashes
    // differently from an empty one of length 0.
    put_u64(head, deleted ? deleted->size() : std::numeric_limits<std::uint64_t>::max());
    std::span<const std::uint8_t> stamp;
    if (deleted) stamp = *deleted;
    return primitives::sha256_of({head, stamp, versions});
}

// Hashes the columns without decoding them, so a row that load would refuse as damaged still gets
// a digest.
SyncResult<std::optional<primitives::Sha256Digest>> stored_digest(quorvane_storage::Connection& conn, DocType doc,
                                                                   const RecordId& id) {
    const auto row = QV_TRY(rows::read(conn, doc.code(), id.text()));
    if (!row) return std::optional<primitives::Sha256Digest>{};
    return std::optional(row_digest(row->created, row->deleted, row->versions));
}

// The place alone is not proof of identity, as a different row may be found there. The kind and
// the id are therefore compared with the key, and a mismatch gives the same empty answer as no
// row.
SyncResult<std::optional<primitives::Sha256Digest>> placed_digest(quorvane_storage::Connection& conn,
                                                                   const RecordKey& key, std::int64_t place) {
    const auto row = QV_TRY(rows::read_placed(conn, place));
    if (!row || row->doc != key.doc.code() || row->record != key.id.text()) {
        return std::optional<primitives::Sha256Digest>{};
    }
    return std::optional(row_digest(row->created, row->deleted, row->versions));
}

// Goes by place and compares no key, unlike placed_digest, so the caller must know that the places
// still belong to the records it means.
SyncResult<void> mark_carried_placed(quorvane_storage::Connection& conn, std::span<const std::int64_t> places,
                                     std::int64_t watermark, std::int64_t at_ms) {
    QV_TRY_VOID(rows::mark_carried_placed(conn, places, watermark, at_ms));
    return {};
}

// Damaged rows are left out without notice, so the result can be shorter than the number of rows
// stored. A storage error still fails the call.
SyncResult<std::vector<RecordMeta>> load_doc(quorvane_storage::Connection& conn, DocType doc) {
    std::vector<RecordMeta> out;
    for (const auto& row : QV_TRY(rows::of_doc(conn, doc.code()))) {
        if (auto record = lenient_record(doc, row.record, row.created, row.deleted, row.versions)) {
            out.push_back(std::move(*record));
        }
    }
    return out;
}

// The keys' rows are read a few dozen to a statement, each doc code's apart.
SyncResult<void> load_into(quorvane_storage::Connection& conn, State& state, std::span<const RecordKey> keys) {
    // Grouped by kind because read_many takes one doc code at a time. The inner map drops repeated
    // keys and leads from the returned text back to the id; std::less<> lets that lookup use a
    // string_view without building a string.
    std::map<DocType, std::map<std::string, RecordId, std::less<>>> wanted;
    for (const auto& key : keys) wanted[key.doc].emplace(key.id.text(), key.id);
    for (const auto& [doc, ids] : wanted) {
        std::vector<std::string> texts;
        texts.reserve(ids.size());
        for (const auto& [text, id] : ids) texts.push_back(text);
        // The rows are only collected in the callback, which returns a StorageResult, and are
        // decoded afterwards, where a SyncError can be returned. The id pointers stay good because
        // `ids` is not changed in between.
        std::vector<std::pair<const RecordId*, rows::One>> found;
        QV_TRY_VOID(rows::read_many(conn, doc.code(), texts,
                                    [&](std::string_view text, rows::One&& row) -> quorvane_storage::StorageResult<void> {
                                        if (const auto id = ids.find(text); id != ids.end()) {
                                            found.emplace_back(&id->second, std::move(row));
                                        }
                                        return {};
                                    }));
        for (auto& [id, row] : found) {
            auto deleted = QV_TRY(strict_deleted(row.deleted));
            auto slots = QV_TRY(decode_versions(doc, row.versions));
            // Replaces the whole record the state has for this key. Keys without a row leave the
            // state as it was, and a damaged row fails the call with the records before it already
            // in place.
            state.record_mut(doc, *id, row.created) = RecordMeta{*id, std::move(slots), deleted, row.created, doc};
        }
    }
    return {};
}

// Gives one slot of each record that has it. A row that does not decode and a record whose slot is
// empty are both passed over, so the caller cannot tell them apart.
SyncResult<std::map<RecordId, RegisterSlot>> readable_slots(quorvane_storage::Connection& conn, DocType doc,
                                                             std::uint8_t tag) {
    std::map<RecordId, RegisterSlot> out;
    for (const auto& row : QV_TRY(rows::versions_of_doc(conn, doc.code()))) {
        const auto* text = std::get_if<std::string>(&row.record);
        const auto* blob = std::get_if<Bytes>(&row.versions);
        if (!text || !blob || !quorvane_support::utf8::is_valid(*text)) continue;
        auto id = RecordId::parse(*text);
        if (!id) continue;
        auto slots = decode_versions(doc, *blob);
        // The tag is compared with the slot count before it is used as an index.
        if (!slots || tag >= slots->size() || !(*slots)[tag]) continue;
        out.insert_or_assign(std::move(*id), std::move(*(*slots)[tag]));
    }
    return out;
}

SyncResult<std::vector<std::tuple<DocType, RecordId, Stamp>>> tombstones_held(quorvane_storage::Connection& conn) {
    std::vector<std::tuple<DocType, RecordId, Stamp>> out;
    for (const auto& row : QV_TRY(rows::tombstones(conn, DocType::note().code(), DocType::category().code()))) {
        const auto* code = std::get_if<std::int64_t>(&row.doc);
        const auto* text = std::get_if<std::string>(&row.record);
        const auto* bytes = std::get_if<Bytes>(&row.deleted);
        // SQLite lets a column hold a value of another type than declared, so each type is tested
        // before anything is parsed.
        if (!code || !text || !bytes || !quorvane_support::utf8::is_valid(*text)) continue;
        auto id = RecordId::parse(*text);
        auto stamp = stamp_of(*bytes);
        if (!id || !stamp) continue;
        out.emplace_back(doc_of_column(*code), std::move(*id), *stamp);
    }
    return out;
}

SyncResult<void> mark_carried(quorvane_storage::Connection& conn, std::span<const RecordKey> keys,
                              std::int64_t watermark, std::int64_t at_ms) {
    // An adoption marks every record of the snapshot: a few dozen a statement.
    std::map<std::int64_t, std::vector<std::string>> by_doc;
    // Grouped by doc code because each call below takes a single one. If a later group fails, the
    // marks of the earlier ones are undone only by a transaction of the caller's.
    for (const auto& key : keys) by_doc[key.doc.code()].push_back(key.id.text());
    for (const auto& [doc, records] : by_doc) {
        QV_TRY_VOID(rows::mark_carried_many(conn, doc, records, watermark, at_ms));
    }
    return {};
}

SyncResult<std::uint64_t> count(quorvane_storage::Connection& conn) {
    const auto n = QV_TRY(rows::count(conn));
    // Guards the cast: a negative count would turn into a huge unsigned one.
    return static_cast<std::uint64_t>(n < 0 ? 0 : n);
}

SyncResult<bool> any_of(quorvane_storage::Connection& conn, DocType doc) {
    return QV_TRY(rows::any_of_doc(conn, doc.code()));
}

// Kind and id name the row together, as they do in load and save.
SyncResult<void> remove(quorvane_storage::Connection& conn, DocType doc, const RecordId& id) {
    QV_TRY_VOID(rows::remove(conn, doc.code(), id.text()));
    return {};
}

SyncResult<void> clear(quorvane_storage::Connection& conn) {
    QV_TRY_VOID(rows::clear(conn));
    return {};
}

}  // namespace quorvane_sync::store::meta
