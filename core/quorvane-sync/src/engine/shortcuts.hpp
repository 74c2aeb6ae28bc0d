// Category shortcuts under sync. A category's "shortcut" column is unique in
// the notebook, but its shortcut register is merged from every device, so two
// categories can come to claim one shortcut. Registers are never changed to
// resolve it: the category written while another holds its shortcut stores a
// parked value instead (U+FFFD, its own id, U+FFFD, the shortcut it claims),
// with a conflict row of reason "shortcut" naming the holder, and gets the
// shortcut back once nobody holds it. Everything runs inside the caller's
// write transaction.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "quorvane_storage/domain.hpp"
#include "quorvane_storage/sqlite.hpp"
#include "quorvane_support/result.hpp"
#include "quorvane_sync/registers.hpp"
#include "quorvane_sync/state.hpp"
#include "quorvane_sync/sync_error.hpp"

namespace quorvane_sync::engine {

struct ParkedShortcut {
    quorvane_storage::domain::Uuid owner;  // upper-cased
    // The claimed shortcut (possibly empty, possibly parked itself); none for
    // the older 39-byte form, which claims nothing.
    std::optional<std::string> claimed;

    friend bool operator==(const ParkedShortcut&, const ParkedShortcut&) = default;
};

std::string park_shortcut(std::string_view owner, std::string_view shortcut);
std::optional<ParkedShortcut> parse_parked_shortcut(std::string_view text);
// The shortcut a value stands for, as a view into it: the value itself when
// it is not parked; nested parked values unwrapped; "" for the older form.
std::string_view stands_for(std::string_view text);
std::string unparked_shortcut(std::string_view text);
// A Text value becomes the shortcut it stands for; others pass unchanged.
RegisterValue unparked_value(const RegisterValue& value);

// Writes or deletes the category's row, parking its shortcut when another
// category holds it.
SyncResult<void> materialise_category(quorvane_storage::Connection& conn, const RecordMeta& record);
SyncResult<void> record_shortcut_conflict(quorvane_storage::Connection& conn, const RecordMeta& parked,
                                          const quorvane_storage::domain::Uuid& holder);
SyncResult<void> clear_shortcut_conflict(quorvane_storage::Connection& conn, const quorvane_storage::domain::Uuid& id);

// After a write that touched a category: every parked category is written
// again, so one whose holder let go is unparked.
SyncResult<void> settle_shortcuts(quorvane_storage::Connection& conn);
// The settle step of a parked category without sync metadata.
SyncResult<void> settle_without_meta(quorvane_storage::Connection& conn, const quorvane_storage::domain::Uuid& id);

// Rewrites parked values of the older form from the category's shortcut
// register; run at every engine opening. Nothing without sync metadata.
SyncResult<void> upgrade_parked_shortcuts(quorvane_storage::Connection& conn);

// The error for a category row whose columns do not read as text: the row
// named by its id when that column is a UUID text.
SyncError unreadable_category(const quorvane_storage::Value& id_column);

}  // namespace quorvane_sync::engine
