// The in-memory picture of synced records that every engine step works on:
// records with their register winners and delete stamps, and the conflict
// copies merges produced.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "quorvane_sync/conflict.hpp"
#include "quorvane_sync/doc.hpp"
#include "quorvane_sync/hlc.hpp"
#include "quorvane_sync/registers.hpp"

namespace quorvane_sync {

// The first and last instants the stored time forms hold, 0000-01-01
// 00:00:00.000 and 9999-12-31 23:59:59.999, in milliseconds since the epoch.
inline constexpr std::int64_t kFirstCalendarMs = -62'167'219'200'000;
inline constexpr std::int64_t kLastCalendarMs = 253'402'300'799'999;

// The current winner of one register.
struct RegisterSlot {
    std::optional<Hlc> base;  // the base the winning write came with
    Stamp stamp;
    RegisterValue value;

    friend bool operator==(const RegisterSlot&, const RegisterSlot&) = default;
};

struct RecordMeta {
    RecordId id;
    // One per register of the doc type, index = tag; empty until a write merges.
    std::vector<std::optional<RegisterSlot>> slots;
    std::optional<Stamp> deleted;  // the newest delete stamp merged
    // Milliseconds since the epoch; a merge keeps it within the calendar.
    std::int64_t created = 0;
    DocType doc;

    // The newest of the creation time, the present slots' stamps and the
    // delete stamp; none beyond the years 0000-9999.
    std::optional<Time> updated_at() const;
    // Not deleted, or some present slot strictly newer than the delete stamp.
    bool is_live() const;
    // The bytes of the text values its present slots hold.
    std::uint64_t text_bytes() const;

    friend bool operator==(const RecordMeta&, const RecordMeta&) = default;
};

struct State {
    std::map<RecordKey, RecordMeta> records;      // by id text, then doc code
    std::map<RecordId, ConflictCopy> conflicts;  // by copy id text

    // The record for (id, doc), first inserted with empty slots and `created_ms`
    // when missing; an existing record is returned unchanged.
    RecordMeta& record_mut(DocType doc, const RecordId& id, std::int64_t created_ms);
    // Stores the copy under its id, replacing one already there.
    void add_conflict(ConflictCopy copy);

    friend bool operator==(const State&, const State&) = default;
};

}  // namespace quorvane_sync

namespace quorvane_sync {

// Records in key order, then conflict copies in copy-id order: equal states
// always give equal bytes.
std::vector<std::uint8_t> canonical_encoding(const State& state);
// The pieces of that encoding, appended to `out`: one record under its key,
// one conflict copy. The records in key order, then the copies in id order,
// make the whole.
void put_record_encoding(std::vector<std::uint8_t>& out, const RecordKey& key, const RecordMeta& record);
void put_copy_encoding(std::vector<std::uint8_t>& out, const ConflictCopy& copy);

}  // namespace quorvane_sync
