// Where this device stands in the account's relay log: how far it has merged,
// whether the relay still holds the op it read at its cursor, whether a
// delete it pushed is still to come back through a pull, and whether the
// month after a merge back is still running.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "quorvane_storage/sqlite.hpp"
#include "quorvane_support/result.hpp"
#include "quorvane_sync/wire/cursor.hpp"
#include "quorvane_sync/wire/drive_error.hpp"
#include "quorvane_sync/wire/records.hpp"
#include "quorvane_sync/wire/sync_relay.hpp"
#include "quorvane_sync/sync_error.hpp"

namespace quorvane_sync::relay {

// How long after a merge back compaction waits: 30 days.
inline constexpr std::uint64_t kRestoreHoldMs = 2'592'000'000;

// What the relay answered about the op this device read at a position.
struct CursorCheck {
    struct Fine {};
    struct Lost {};  // the relay does not know this device
    // The relay has lost ops this device had already read.
    struct Behind {
        std::string text;
    };
    std::variant<Fine, Lost, Behind> answer;

    template <class T>
    bool is() const noexcept { return std::holds_alternative<T>(answer); }
    template <class T>
    const T* get_if() const noexcept { return std::get_if<T>(&answer); }
};

// The stored cursor token as a cursor; the empty token is (0, 0). NotInstalled
// without a row, Corrupt for a token that is no cursor.
quorvane_support::Result<Cursor, SyncError> merged_to(quorvane_storage::Connection& conn);

// Asks the relay for the op at `position` (one op read from just below it)
// and compares it with the stored cursor op. Without `force` a position where
// no cursor op is stored is fine unasked; with it, the op found there is
// recorded as the cursor op. Writes nothing else.
quorvane_support::Result<CursorCheck, DriveError> check_cursor_op(quorvane_storage::Connection& conn,
                                                                  const SyncRelay& relay,
                                                                  const RelayDeviceId& device,
                                                                  std::uint64_t generation,
                                                                  std::uint64_t position, bool force);

// Refuses a pulled page that is not whole: one that ends below the position
// it was asked from, says more follows without having moved past it, ends
// anywhere but that position plus the number of ops it serves (positions
// count log entries one by one, across generations too), or serves one op
// twice. Malformed with the reason; nothing of a refused page may be applied.
quorvane_support::Result<void, DriveError> check_served_page(std::uint64_t from,
                                                             const PullResponse& served);

// True while the merged-to position lies below the head the relay answered
// the latest pushed delete with.
quorvane_support::Result<bool, SyncError> delete_not_pulled_back(quorvane_storage::Connection& conn);

// True while the stored clock's time is within the hold after a merge back.
quorvane_support::Result<bool, SyncError> restore_held(quorvane_storage::Connection& conn);

}  // namespace quorvane_sync::relay
