/*
 * Turns ops and record metadata into (note, version) rows of the held table and reads them back as
 * a set of versions per note. The functions that take ops or records to write each build one
 * HeldWriter, feed it and end with finish(), which writes whatever is still gathered. held_rows
 * and hold_rows split that work in two, so rows can be built without a connection and written
 * later. held() and forget() ask first whether the table exists, so neither brings it into being.
 */
#include "store/held.hpp"

#include <limits>
#include <optional>

#include "quorvane_storage/sync/outbox_rows.hpp"
#include "quorvane_storage/sync/tables.hpp"
#include "quorvane_support/utf8.hpp"

namespace quorvane_sync::store::held {

namespace {

namespace rows = quorvane_storage::sync_held_rows;
// Serves both as the tag of a text write in an op and as the index of the text slot in a note's
// metadata.
constexpr std::uint8_t kNoteTextTag = 1;

// Clamps to the largest signed 64-bit value, because a plain cast of anything above 2^63 - 1 would
// come out negative.
std::int64_t stored_time(std::uint64_t held_at_ms) {
    return static_cast<std::int64_t>(
        std::min<std::uint64_t>(held_at_ms, static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())));
}

// The form held() turns back with hlc_from_bytes, which accepts a blob of exactly 8 bytes and
// skips the row otherwise.
quorvane_storage::Bytes version_blob(Hlc version) {
    const auto bytes = hlc_bytes(version);
    return quorvane_storage::Bytes(bytes.begin(), bytes.end());
}

// Versions gathered before they are written, at most.
constexpr std::size_t kHeldBatch = 512;

// Gathers held versions, each (note, version) once, and writes them a group
// of rows to a statement, creating the table before the first: a writer
// given nothing to hold leaves the notebook as it was. Nothing is written
// until `finish`.
class HeldWriter {
public:
    HeldWriter(quorvane_storage::Connection& conn, std::uint64_t held_at_ms) : conn_(conn), at_(stored_time(held_at_ms)) {}

    // A pair already in the current batch is dropped before a row is built for it. The size check
    // follows the push, so the 512th distinct pair triggers a write, and a storage error can come
    // out of add as well as out of finish.
    SyncResult<void> add(const RecordId& note, Hlc version) {
        if (!seen_.emplace(note, version).second) return {};
        rows_.push_back(rows::Held{note.text(), version_blob(version), at_});
        if (rows_.size() >= kHeldBatch) QV_TRY_VOID(flush());
        return {};
    }

    SyncResult<void> finish() { return flush(); }

private:
    // The batch is cleared only after hold_many has succeeded. seen_ is cleared along with rows_,
    // so duplicates are caught within one batch only: a pair met again after a flush goes to
    // hold_many a second time.
    SyncResult<void> flush() {
        if (rows_.empty()) return {};
        if (!ensured_) {
            QV_TRY_VOID(rows::ensure(conn_));
            // Set once ensure has succeeded, so later batches of the same writer skip that step.
            ensured_ = true;
        }
        QV_TRY_VOID(rows::hold_many(conn_, rows_));
        rows_.clear();
        seen_.clear();
        return {};
    }

    quorvane_storage::Connection& conn_;
    std::int64_t at_;
    bool ensured_ = false;
    std::vector<rows::Held> rows_;
    std::set<std::pair<RecordId, Hlc>> seen_;
};

// Takes only the bases; unlike in hold_pushed, the op's own version is not added.
SyncResult<void> hold_bases(HeldWriter& writer, std::span<const Op> ops) {
    for (const auto& op : ops) {
        if (!op.doc.is_note()) continue;
        for (const auto& write : op.writes) {
            if (write.tag == kNoteTextTag && write.base) QV_TRY_VOID(writer.add(op.record, *write.base));
        }
    }
    return {};
}

// The text slot's base, then its version.
std::vector<Hlc> slot_versions(const RecordMeta& record) {
    // The size test has to come before the indexing below: with one slot or none, index 1 would
    // lie outside the container.
    if (!record.doc.is_note() || record.slots.size() <= kNoteTextTag) return {};
    const auto& slot = record.slots[kNoteTextTag];
    if (!slot) return {};
    if (slot->base) return {*slot->base, slot->stamp.hlc};
    return {slot->stamp.hlc};
}

SyncResult<void> hold_slot(HeldWriter& writer, const RecordMeta& record) {
    for (const Hlc version : slot_versions(record)) QV_TRY_VOID(writer.add(record.id, version));
    return {};
}

}  // namespace

// An op at version 9 whose text write has base 5 gives the rows (note, 5) and (note, 9). A text
// write without a base gives only the op's version, and a note op without a text write gives
// nothing.
SyncResult<void> hold_pushed(quorvane_storage::Connection& conn, std::span<const Op> ops, std::uint64_t held_at_ms) {
    HeldWriter writer(conn, held_at_ms);
    for (const auto& op : ops) {
        if (!op.doc.is_note()) continue;
        for (const auto& write : op.writes) {
            if (write.tag != kNoteTextTag) continue;
            if (write.base) QV_TRY_VOID(writer.add(op.record, *write.base));
            QV_TRY_VOID(writer.add(op.record, op.hlc));
        }
    }
    return writer.finish();
}

SyncResult<void> hold_written_on(quorvane_storage::Connection& conn, std::span<const Op> ops, std::uint64_t held_at_ms) {
    HeldWriter writer(conn, held_at_ms);
    QV_TRY_VOID(hold_bases(writer, ops));
    return writer.finish();
}

// One writer serves both lists, so a base named in both is written once if the two fall in the
// same batch.
SyncResult<void> hold_written_on(quorvane_storage::Connection& conn, std::span<const Op> first, std::span<const Op> then,
                                 std::uint64_t held_at_ms) {
    HeldWriter writer(conn, held_at_ms);
    QV_TRY_VOID(hold_bases(writer, first));
    QV_TRY_VOID(hold_bases(writer, then));
    return writer.finish();
}

SyncResult<void> hold(quorvane_storage::Connection& conn, std::span<const RecordMeta> records, std::uint64_t held_at_ms) {
    HeldWriter writer(conn, held_at_ms);
    for (const auto& record : records) QV_TRY_VOID(hold_slot(writer, record));
    return writer.finish();
}

SyncResult<void> hold(quorvane_storage::Connection& conn, const std::map<RecordKey, RecordMeta>& records,
                      std::uint64_t held_at_ms) {
    HeldWriter writer(conn, held_at_ms);
    for (const auto& [key, record] : records) QV_TRY_VOID(hold_slot(writer, record));
    return writer.finish();
}

// Appends without the writer's duplicate check, one row for each version slot_versions gives:
// none, one or two per record. What `out` already holds is left in place.
void held_rows(const RecordMeta& record, std::uint64_t held_at_ms, std::vector<rows::Held>& out) {
    for (const Hlc version : slot_versions(record)) {
        out.push_back(rows::Held{record.id.text(), version_blob(version), stored_time(held_at_ms)});
    }
}

SyncResult<void> hold_rows(quorvane_storage::Connection& conn, std::span<const rows::Held> held) {
    // Leaving before ensure keeps an empty call from creating the table.
    if (held.empty()) return {};
    QV_TRY_VOID(rows::ensure(conn));
    QV_TRY_VOID(rows::hold_many(conn, held));
    return {};
}

SyncResult<void> add_rows(quorvane_storage::Connection& conn, std::span<const rows::Held> held) {
    if (held.empty()) return {};
    QV_TRY_VOID(rows::ensure(conn));
    QV_TRY_VOID(rows::add_many(conn, held));
    return {};
}

SyncResult<bool> any(quorvane_storage::Connection& conn) { return QV_TRY(rows::any(conn)); }

SyncResult<HeldSet> held(quorvane_storage::Connection& conn) {
    HeldSet set;
    if (!QV_TRY(quorvane_storage::sync_tables::table_exists(conn, "sync_text_held"))) return set;
    for (const auto& [record, version] : QV_TRY(rows::all(conn))) {
        const auto* text = std::get_if<std::string>(&record);
        const auto* bytes = std::get_if<quorvane_storage::Bytes>(&version);
        // The size test must stand before the fixed span below, which covers 8 bytes whatever the
        // blob's real length is.
        if (!text || !bytes || bytes->size() != 8 || !quorvane_support::utf8::is_valid(*text)) continue;
        auto id = RecordId::parse(*text);
        if (!id) continue;
        set[*id].insert(hlc_from_bytes(std::span<const std::uint8_t, 8>(bytes->data(), 8)));
    }
    return set;
}

SyncResult<void> forget(quorvane_storage::Connection& conn, DocType doc, const RecordId& id) {
    if (!doc.is_note()) return {};
    if (!QV_TRY(quorvane_storage::sync_tables::table_exists(conn, "sync_text_held"))) return {};
    QV_TRY_VOID(rows::forget(conn, id.text()));
    return {};
}

}  // namespace quorvane_sync::store::held
