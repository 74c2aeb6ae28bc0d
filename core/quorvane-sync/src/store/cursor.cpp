/*
 * Reads and writes the single row that holds this database's sync identity, clock, cursor and
 * related marks. Probing sorts a database into no tables, no identity, unreadable or installed,
 * and install creates the row after checking that none exists and that the device is not retired.
 * The other calls each get or set a part of that row, and most report NotInstalled when it is
 * absent. Values are checked on the way in and out, because columns hold signed 64-bit integers or
 * raw bytes while callers use unsigned numbers and typed ids.
 */
#include "quorvane_sync/store/cursor.hpp"

#include <algorithm>
#include <limits>

#include "quorvane_storage/schema.hpp"
#include "quorvane_storage/sync/backup_account_row.hpp"
#include "quorvane_storage/sync/state_row.hpp"
#include "quorvane_storage/sync/tables.hpp"
#include "quorvane_sync/account/binding.hpp"
#include "quorvane_sync/store/machine.hpp"

namespace quorvane_sync::store::cursor {

namespace {

namespace row = quorvane_storage::sync_state_row;
using quorvane_storage::Bytes;
using quorvane_storage::Connection;
using quorvane_storage::Value;

// Positions and times are unsigned in the code but stored signed, so this is the largest one that
// survives the cast.
constexpr std::uint64_t kLargestStored = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

// An update that touches no row means there is no identity row to update, and becomes
// NotInstalled. A storage error passes through as it is.
SyncResult<void> one_row_changed(quorvane_storage::StorageResult<std::int64_t> changed) {
    if (QV_TRY(std::move(changed)) == 0) return quorvane_support::fail(SyncError(SyncError::NotInstalled{}));
    return {};
}

Bytes clock_bytes(Hlc clock) {
    const auto bytes = hlc_bytes(clock);
    return Bytes(bytes.begin(), bytes.end());
}

// The errors that show the sync data (or the binding) damaged or of a layout
// this build reads through columns it lacks.
bool shows_damage(const SyncError& error) {
    // Other failures, such as a failed disk read, return false here, so probe() passes them on as
    // errors and does not call the data damaged.
    if (error.is<SyncError::Corrupt>()) return true;
    const auto* sql = error.get_if<SyncError::Sql>();
    if (!sql) return false;
    return sql->error.is<quorvane_storage::ConversionFailure>() ||
           sql->error.is<quorvane_storage::InvalidColumnType>() ||
           quorvane_storage::schema::is_missing_column(sql->error);
}

SyncResult<Value> single_of(Connection& conn, row::Single column) {
    auto value = QV_TRY(row::single(conn, column));
    // An empty result means there is no row. A row whose column is NULL still yields a value, and
    // each caller decides what that means.
    if (!value.has_value()) return quorvane_support::fail(SyncError(SyncError::NotInstalled{}));
    return std::move(*value);
}

// NULL, text, blobs and negative integers all give nullopt; whether that is damage or just "not
// set" is up to the caller.
std::optional<std::uint64_t> non_negative(const Value& value) {
    const auto* n = std::get_if<std::int64_t>(&value);
    if (!n || *n < 0) return std::nullopt;
    return static_cast<std::uint64_t>(*n);
}

}  // namespace

// An absent row is a normal empty result, not an error. A row that is there must have a device
// that parses as a UUID and an 8-byte clock, or the load fails as Corrupt.
SyncResult<std::optional<CursorRow>> load(Connection& conn) {
    auto columns = QV_TRY(row::read(conn));
    if (!columns) return std::optional<CursorRow>{};
    auto device = DeviceId::parse(columns->device);
    if (!device) return quorvane_support::fail(SyncError::corrupt("sync_state.deviceID is not a UUID"));
    // The fixed-size span below reads exactly 8 bytes, so the size has to be checked before it is
    // built.
    if (columns->hlc.size() != 8) return quorvane_support::fail(SyncError::corrupt("sync_state.hlc is not 8 bytes"));
    const Hlc clock = hlc_from_bytes(std::span<const std::uint8_t, 8>(columns->hlc.data(), 8));
    return std::optional<CursorRow>{CursorRow{std::move(*device), clock, std::move(columns->cursor),
                                              columns->generation, columns->watermark,
                                              std::move(columns->relay_device)}};
}

// The order of the checks decides the answer. The row is loaded only when the full set of core
// tables is there, and the account binding is checked before the table count is judged, so a
// damaged binding gives Unreadable even in a database without sync tables. Damage comes back as a
// Probe value, other failures as errors.
SyncResult<Probe> probe(Connection& conn) {
    const auto present = QV_TRY(quorvane_storage::sync_tables::core_present(conn));
    std::optional<CursorRow> state;
    if (present == quorvane_storage::sync_tables::CORE_TABLES) {
        auto loaded = load(conn);
        if (!loaded) {
            if (shows_damage(loaded.error())) return Probe{Probe::Unreadable{std::move(loaded).error()}};
            return quorvane_support::fail(std::move(loaded).error());
        }
        state = std::move(*loaded);
    }
    if (auto binding = backup::load(conn); !binding) {
        if (shows_damage(binding.error())) return Probe{Probe::Unreadable{std::move(binding).error()}};
        return quorvane_support::fail(std::move(binding).error());
    }
    if (present == 0) return Probe{Probe::NoTables{}};
    // Some core tables but not all: no install can complete this set (its
    // first CREATE would fail), so it is damage, not a notebook without sync.
    if (present < quorvane_storage::sync_tables::CORE_TABLES) {
        return Probe{Probe::Unreadable{SyncError::corrupt("the sync tables are incomplete")}};
    }
    // With the full set of tables but no row, sync was never given an identity here, which is not
    // damage.
    if (!state) return Probe{Probe::NoIdentity{}};
    // An identity issued on another machine or for another file stays unused.
    auto place = machine::compare(conn);
    if (!place) {
        if (shows_damage(place.error())) return Probe{Probe::Unreadable{std::move(place).error()}};
        return quorvane_support::fail(std::move(place).error());
    }
    if (*place == machine::Match::Moved) return Probe{Probe::Unreadable{machine::copied()}};
    return Probe{Probe::Installed{std::move(*state)}};
}

// Refuses to replace an existing identity, and refuses a retired device before anything is
// written. The clock starts as 8 zero bytes, the size load() insists on.
SyncResult<CursorRow> install(Connection& conn, std::string_view device) {
    if (QV_TRY(load(conn))) return quorvane_support::fail(SyncError(SyncError::AlreadyInstalled{}));
    if (QV_TRY(quorvane_storage::backup_identity_rows::is_retired(conn, device))) {
        return quorvane_support::fail(SyncError(SyncError::RetiredSyncIdentity{}));
    }
    QV_TRY_VOID(row::insert(conn, device, Bytes(8, 0)));
    // Reading the row back puts it through the same checks as any later load, so the caller gets
    // what is really stored.
    auto loaded = QV_TRY(load(conn));
    if (!loaded) return quorvane_support::fail(SyncError::corrupt("sync_state vanished after install"));
    return std::move(*loaded);
}

SyncResult<void> save_clock(Connection& conn, Hlc clock) { return one_row_changed(row::set_clock(conn, clock_bytes(clock))); }

SyncResult<void> set_cursor(Connection& conn, std::string_view cursor) {
    return one_row_changed(row::set_cursor(conn, cursor));
}

SyncResult<void> set_snapshot(Connection& conn, std::int64_t generation, std::int64_t watermark) {
    return one_row_changed(row::set_snapshot(conn, generation, watermark));
}

SyncResult<std::optional<CursorOp>> cursor_op(Connection& conn) {
    const auto value = QV_TRY(single_of(conn, row::Single::CursorOp));
    const auto* bytes = std::get_if<Bytes>(&value);
    // The stored form is an 8-byte position followed by a 16-byte op id. NULL or a blob of another
    // length reads as no op, not as Corrupt.
    if (!bytes || bytes->size() != 24) return std::optional<CursorOp>{};
    std::uint64_t position = 0;
    // The high byte comes first: six zero bytes, then 01 and 02, give 1 * 256 + 2 = 258. This must
    // match the byte order in set_cursor_op().
    for (std::size_t i = 0; i < 8; ++i) position = (position << 8) | (*bytes)[i];
    std::array<std::uint8_t, 16> op_id{};
    std::copy(bytes->begin() + 8, bytes->end(), op_id.begin());
    return std::optional<CursorOp>{CursorOp{position, op_id}};
}

SyncResult<void> set_cursor_op(Connection& conn, const std::optional<CursorOp>& op) {
    std::optional<Bytes> bytes;
    if (op) {
        Bytes out;
        out.reserve(24);
        // Shifts run from 56 down to 0, putting the high byte first as cursor_op() expects.
        // Without an op, `bytes` stays empty and is passed on that way.
        for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(op->first >> shift));
        out.insert(out.end(), op->second.begin(), op->second.end());
        bytes = std::move(out);
    }
    return one_row_changed(row::set_cursor_op(conn, bytes));
}

SyncResult<std::uint64_t> pushed_delete_head(Connection& conn) {
    const auto value = QV_TRY(single_of(conn, row::Single::PushedDeleteHead));
    const auto head = non_negative(value);
    // Stricter than the optional marks below: here NULL or a negative number is Corrupt, since a
    // head is always expected.
    if (!head) return quorvane_support::fail(SyncError::corrupt("sync_state.pushedDeleteHead is not a non-negative integer"));
    return *head;
}

SyncResult<void> clear_pushed_delete_head(Connection& conn) { return one_row_changed(row::clear_pushed_delete_head(conn)); }

SyncResult<void> raise_pushed_delete_head(Connection& conn, std::uint64_t position) {
    // Checked before the cast, as a larger position would turn negative and later be read back as
    // damage.
    if (position > kLargestStored) return quorvane_support::fail(SyncError::corrupt("the relay position is past i64"));
    return one_row_changed(row::raise_pushed_delete_head(conn, static_cast<std::int64_t>(position)));
}

SyncResult<void> settle_pushed_delete_head(Connection& conn, std::uint64_t position) {
    // Every stored head is at most the largest signed value, so a position
    // beyond it settles any head, as the largest value does.
    const auto cursor = static_cast<std::int64_t>(std::min(position, kLargestStored));
    // The count of changed rows is dropped on purpose, so unlike the setters around it this
    // succeeds even when no row changed.
    QV_TRY(row::settle_pushed_delete_head(conn, cursor));
    return {};
}

// No value means that no usable generation is stored: NULL and a negative number both read as
// none. A missing row is still NotInstalled.
SyncResult<std::optional<std::uint64_t>> sealed_generation(Connection& conn) {
    const auto value = QV_TRY(single_of(conn, row::Single::SealedGeneration));
    return non_negative(value);
}

SyncResult<void> set_sealed_generation(Connection& conn, std::int64_t generation) {
    return one_row_changed(row::set_sealed_generation(conn, generation));
}

SyncResult<std::optional<std::uint64_t>> merged_back_at(Connection& conn) {
    const auto value = QV_TRY(single_of(conn, row::Single::MergedBackAt));
    return non_negative(value);
}

SyncResult<void> set_merged_back_at(Connection& conn, std::uint64_t ms) {
    // The limit itself is accepted; one millisecond more would not fit the signed column and is
    // refused before anything is written.
    if (ms > kLargestStored) return quorvane_support::fail(SyncError::corrupt("the clock is past i64 ms"));
    return one_row_changed(row::set_merged_back_at(conn, static_cast<std::int64_t>(ms)));
}

SyncResult<bool> joining(Connection& conn) {
    const auto value = QV_TRY(single_of(conn, row::Single::Joining));
    const auto* n = std::get_if<std::int64_t>(&value);
    // Any non-zero integer counts as joining, while NULL and other types read as false. A missing
    // row is an error, so false means that the row exists.
    return n && *n != 0;
}

SyncResult<void> set_joining(Connection& conn, bool joining) {
    return one_row_changed(row::set_joining(conn, joining));
}

SyncResult<void> set_relay_device(Connection& conn, std::string_view handle) {
    return one_row_changed(row::set_relay_device(conn, handle));
}

SyncResult<void> clear_relay_device(Connection& conn) { return one_row_changed(row::clear_relay_device(conn)); }

}  // namespace quorvane_sync::store::cursor
