// The statements on "sync_state", the single row (id 0) of this notebook's
// sync identity and progress. Columns come back as stored; the sync store
// decodes and checks them. Setters answer the rows changed (0: no row).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "quorvane_storage/error.hpp"
#include "quorvane_storage/sqlite.hpp"

namespace quorvane_storage::sync_state_row {

// "deviceID", "hlc", "cursor", "generation", "watermark", "relayDevice": the
// columns read as text, blob, text, integer, integer and optional text; a
// value of another storage class is that column's type error.
struct Columns {
    std::string device;
    Bytes hlc;
    std::string cursor;
    std::int64_t generation = 0;
    std::int64_t watermark = 0;
    std::optional<std::string> relay_device;
};

StorageResult<std::optional<Columns>> read(Connection& conn);

// Row 0 with the device id and the clock bytes; the rest take their defaults.
StorageResult<void> insert(Connection& conn, std::string_view device, const Bytes& hlc);

// The columns read one at a time, whatever they hold; the outer none is no row.
enum class Single { CursorOp, PushedDeleteHead, SealedGeneration, MergedBackAt, PushedHead, Joining };
StorageResult<std::optional<Value>> single(Connection& conn, Single column);

StorageResult<std::int64_t> set_clock(Connection& conn, const Bytes& hlc);
StorageResult<std::int64_t> set_cursor(Connection& conn, std::string_view cursor);
StorageResult<std::int64_t> set_snapshot(Connection& conn, std::int64_t generation, std::int64_t watermark);
// The 24 bytes, or NULL.
StorageResult<std::int64_t> set_cursor_op(Connection& conn, const std::optional<Bytes>& op);
StorageResult<std::int64_t> clear_pushed_delete_head(Connection& conn);
StorageResult<std::int64_t> set_sealed_generation(Connection& conn, std::int64_t generation);
StorageResult<std::int64_t> set_merged_back_at(Connection& conn, std::int64_t ms);
StorageResult<std::int64_t> clear_relay_device(Connection& conn);
StorageResult<std::int64_t> set_relay_device(Connection& conn, std::string_view handle);
// The head becomes the larger of its integer value and `position`; a value
// that is not an integer is replaced by `position`.
StorageResult<std::int64_t> raise_pushed_delete_head(Connection& conn, std::int64_t position);
// The head falls to 0 when it is not an integer or is at most `cursor`.
StorageResult<std::int64_t> settle_pushed_delete_head(Connection& conn, std::int64_t cursor);
// "pushedHead", the highest position any accepted push was answered with:
// raised as the delete head is, and set outright once the ops above what the
// log holds are queued to be sent again.
StorageResult<std::int64_t> raise_pushed_head(Connection& conn, std::int64_t position);
StorageResult<std::int64_t> set_pushed_head(Connection& conn, std::int64_t position);
// "joining": 1 from the start of a join into an account that holds data
// until this identity first reads the account's log to its end, else 0.
StorageResult<std::int64_t> set_joining(Connection& conn, bool joining);

}  // namespace quorvane_storage::sync_state_row
