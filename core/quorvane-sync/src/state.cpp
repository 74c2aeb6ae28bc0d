/*
 * Holds the merged state of records and conflict copies, and turns it into bytes. Each record
 * keeps one optional stamped slot per schema field plus an optional delete stamp, and its last
 * change and whether it is live are worked out from those stamps, not stored. The encoders append
 * to a caller's buffer, fixed-width where a part may be absent, and the full encoding writes the
 * records first and the conflict copies after them.
 */
#include "quorvane_sync/state.hpp"

#include <algorithm>
#include <chrono>

namespace quorvane_sync {

// Counts bytes, not characters, and only slots that hold a string; empty slots and other value
// types add nothing.
std::uint64_t RecordMeta::text_bytes() const {
    std::uint64_t bytes = 0;
    for (const auto& slot : slots) {
        if (!slot) continue;
        if (const auto* text = std::get_if<std::string>(&slot->value.value)) bytes += text->size();
    }
    return bytes;
}

// The newest of the creation time, the slot stamps and the delete stamp, so a delete counts as an
// update too. Past the last calendar millisecond there is no result.
std::optional<Time> RecordMeta::updated_at() const {
    std::uint64_t newest = static_cast<std::uint64_t>(created);
    for (const auto& slot : slots) {
        if (slot) newest = std::max(newest, physical_of(slot->stamp.hlc));
    }
    if (deleted) newest = std::max(newest, physical_of(deleted->hlc));
    if (newest > static_cast<std::uint64_t>(kLastCalendarMs)) return std::nullopt;
    return Time{std::chrono::milliseconds{static_cast<std::int64_t>(newest)}};
}

// A delete hides the record until some slot carries a later stamp, so an edit made after the
// delete brings it back. The comparison is strict: a slot stamped exactly like the delete does
// not.
bool RecordMeta::is_live() const {
    if (!deleted) return true;
    return std::any_of(slots.begin(), slots.end(),
                       [&](const auto& slot) { return slot && slot->stamp > *deleted; });
}

RecordMeta& State::record_mut(DocType doc, const RecordId& id, std::int64_t created_ms) {
    // try_emplace leaves an existing record untouched, so `created_ms` counts only for a new one.
    // A new record gets one empty slot per schema field, which lets callers index slots by field.
    auto [at, inserted] = records.try_emplace(
        RecordKey{id, doc},
        RecordMeta{id, std::vector<std::optional<RegisterSlot>>(schema_of(doc).size()), std::nullopt,
                   created_ms, doc});
    (void)inserted;
    return at->second;
}

void State::add_conflict(ConflictCopy copy) {
    // The key is copied out first because `copy` is moved from in the next call. A second conflict
    // with the same copy id replaces the first.
    auto key = copy.copy;
    conflicts.insert_or_assign(std::move(key), std::move(copy));
}

}  // namespace quorvane_sync

#include "quorvane_sync/op.hpp"

namespace quorvane_sync {
namespace {

// An absent stamp still takes up 24 bytes, so what follows it stays at the same offset.
void put_stamp_or_zero(std::vector<std::uint8_t>& out, const std::optional<Stamp>& stamp) {
    if (!stamp) {
        out.insert(out.end(), 24, 0);
        return;
    }
    const auto bytes = stamp->bytes();
    out.insert(out.end(), bytes.begin(), bytes.end());
}

// Appended as bytes, so the copy is one move of the whole text.
void put_text_bytes(std::vector<std::uint8_t>& out, std::string_view text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    out.insert(out.end(), bytes, bytes + text.size());
}

}  // namespace

void put_record_encoding(std::vector<std::uint8_t>& out, const RecordKey& key, const RecordMeta& record) {
    out.push_back(key.doc.code());
    put_text_bytes(out, key.id.text());
    // Only the years 0000-9999 have a stored form, and a reader refuses a
    // record without one: a time beyond them goes as the nearest instant
    // they hold, so no record can make a snapshot unreadable.
    const auto created = quorvane_storage::domain::encode_timestamp(Time{std::chrono::milliseconds{
        std::clamp(record.created, kFirstCalendarMs, kLastCalendarMs)}});
    // The length byte goes before the text; 0 means that no text follows.
    out.push_back(created ? static_cast<std::uint8_t>(created->size()) : 0);
    if (created) put_text_bytes(out, *created);
    put_stamp_or_zero(out, record.deleted);
    for (const auto& slot : record.slots) {
        if (!slot) {
            // An empty slot is 37 zero bytes: stamp 24, base flag 1, base 8 and value length 4. It
            // thus has the layout of a filled slot with a value of length 0.
            out.insert(out.end(), 24 + 1 + 8 + 4, 0);
            continue;
        }
        put_stamp_or_zero(out, slot->stamp);
        // The flag tells a base of 0 from no base, since both write eight zero bytes after it.
        out.push_back(slot->base ? 1 : 0);
        put_u64(out, slot->base.value_or(0));
        // The value goes straight in after room for its length, which is
        // filled in once the value is written.
        const std::size_t length_at = out.size();
        put_u32(out, 0);
        write_value(out, slot->value);
        // The 4 taken off is the length field itself, so the length covers the value alone.
        const auto length = static_cast<std::uint32_t>(out.size() - length_at - 4);
        // Written high byte first, so a length of 300 becomes 00 00 01 2C. Indexing from
        // `length_at` stays valid even if writing the value made the vector reallocate, which a
        // saved pointer would not survive.
        for (std::size_t i = 0; i < 4; ++i) out[length_at + i] = static_cast<std::uint8_t>(length >> (24 - 8 * i));
    }
}

void put_copy_encoding(std::vector<std::uint8_t>& out, const ConflictCopy& copy) {
    put_text_bytes(out, copy.copy.text());
    put_text_bytes(out, copy.original.text());
    put_stamp_or_zero(out, copy.created);
    // The text length is in bytes and comes before the text, so a reader knows where this copy
    // ends.
    put_u32(out, static_cast<std::uint32_t>(copy.text.size()));
    put_text_bytes(out, copy.text);
}

std::vector<std::uint8_t> canonical_encoding(const State& state) {
    std::vector<std::uint8_t> out;
    for (const auto& [key, record] : state.records) put_record_encoding(out, key, record);
    for (const auto& [id, copy] : state.conflicts) put_copy_encoding(out, copy);
    return out;
}

}  // namespace quorvane_sync
