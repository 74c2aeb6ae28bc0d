// The single "sync_state" row: this notebook's sync identity, the engine
// clock and how far it has read the relay, with one small setter or getter
// per column and a probe that tells a notebook's sync standing without
// failing on damaged or older data. Nothing here opens a transaction; every
// setter fails with NotInstalled when there is no row.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "quorvane_storage/sqlite.hpp"
#include "quorvane_support/result.hpp"
#include "quorvane_sync/hlc.hpp"
#include "quorvane_sync/identity.hpp"
#include "quorvane_sync/sync_error.hpp"

namespace quorvane_sync::store::cursor {

struct CursorRow {
    DeviceId device;
    Hlc clock = 0;
    std::string cursor;  // "" before the first pull
    std::int64_t generation = 0;
    std::int64_t watermark = 0;
    std::optional<std::string> relay_device;

    friend bool operator==(const CursorRow&, const CursorRow&) = default;
};

// The sync standing of a notebook.
struct Probe {
    struct NoTables {};    // no core sync table at all
    struct NoIdentity {};  // the core tables, no row
    struct Installed {
        CursorRow state;
    };
    // The sync data or the account binding is damaged, of an unknown layout,
    // or the core tables are only partly there ("the sync tables are
    // incomplete": a set that no install could complete).
    struct Unreadable {
        SyncError error;
    };
    std::variant<NoTables, NoIdentity, Installed, Unreadable> answer;

    template <class T>
    bool is() const noexcept { return std::holds_alternative<T>(answer); }
    template <class T>
    const T* get_if() const noexcept { return std::get_if<T>(&answer); }
};

// The relay position and the relay's 16-byte op id of the op read at the cursor.
using CursorOp = std::pair<std::uint64_t, std::array<std::uint8_t, 16>>;

// None without a row; Corrupt for a device id that is no UUID or a clock that
// is not 8 bytes; a column of the wrong storage class is the Sql error.
SyncResult<std::optional<CursorRow>> load(quorvane_storage::Connection& conn);

// Never fails on damage it can name: that is Unreadable. Only other failures
// of the reads (a locked or unreadable file) are errors.
SyncResult<Probe> probe(quorvane_storage::Connection& conn);

// Inserts the row for a new identity (AlreadyInstalled when one exists,
// RetiredSyncIdentity for an id this notebook retired) and loads it back.
SyncResult<CursorRow> install(quorvane_storage::Connection& conn, std::string_view device);

SyncResult<void> save_clock(quorvane_storage::Connection& conn, Hlc clock);
SyncResult<void> set_cursor(quorvane_storage::Connection& conn, std::string_view cursor);
SyncResult<void> set_snapshot(quorvane_storage::Connection& conn, std::int64_t generation, std::int64_t watermark);
// None for NULL, a blob of another length than 24 or any other value.
SyncResult<std::optional<CursorOp>> cursor_op(quorvane_storage::Connection& conn);
SyncResult<void> set_cursor_op(quorvane_storage::Connection& conn, const std::optional<CursorOp>& op);
// Corrupt unless the column holds a non-negative integer.
SyncResult<std::uint64_t> pushed_delete_head(quorvane_storage::Connection& conn);
SyncResult<void> clear_pushed_delete_head(quorvane_storage::Connection& conn);
// Raised to the larger of the stored head and `position` (a stored value that
// is no integer is replaced). A position beyond the signed 64-bit range is
// refused before anything is written.
SyncResult<void> raise_pushed_delete_head(quorvane_storage::Connection& conn, std::uint64_t position);
// Falls to 0 when the head is no integer or at most the cursor's position;
// no row is not an error here.
SyncResult<void> settle_pushed_delete_head(quorvane_storage::Connection& conn, std::uint64_t position);
// None for NULL, a negative value or a value of another kind.
SyncResult<std::optional<std::uint64_t>> sealed_generation(quorvane_storage::Connection& conn);
SyncResult<void> set_sealed_generation(quorvane_storage::Connection& conn, std::int64_t generation);
SyncResult<std::optional<std::uint64_t>> merged_back_at(quorvane_storage::Connection& conn);
// Above 2^63 - 1 it fails before any statement runs.
SyncResult<void> set_merged_back_at(quorvane_storage::Connection& conn, std::uint64_t ms);
// Whether a join into an account that holds data is under way: set when
// this identity begins one, cleared once it first reads the account's log to
// its end. Any value but a non-zero integer reads as no join.
SyncResult<bool> joining(quorvane_storage::Connection& conn);
SyncResult<void> set_joining(quorvane_storage::Connection& conn, bool joining);
SyncResult<void> set_relay_device(quorvane_storage::Connection& conn, std::string_view handle);
SyncResult<void> clear_relay_device(quorvane_storage::Connection& conn);

}  // namespace quorvane_sync::store::cursor
