// The statements that keep category shortcuts unique while sync merges them
// (a category that gives way stores a parked value, with a conflict row of
// reason "shortcut" naming the holder), and the removal of a deleted note's
// text conflict rows. Values come back as stored.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorvane_storage/error.hpp"
#include "quorvane_storage/sqlite.hpp"

namespace quorvane_storage::sync_shortcut_rows {

// Deletes the rows of reason "text" whose copy or original is `id`.
StorageResult<void> delete_text_conflicts(Connection& conn, std::string_view id);
// The same for every one of `ids`, a few hundred ids to one pass over the
// rows (an original has no index of its own).
StorageResult<void> delete_text_conflicts(Connection& conn, std::span<const std::string> ids);

// Upserts the "shortcut" row of the parked category `copy`.
StorageResult<void> record_conflict(Connection& conn, std::string_view copy, std::string_view holder,
                                    const Bytes& created);
StorageResult<void> clear_conflict(Connection& conn, std::string_view copy);
// Points the "shortcut" row of `copy` at another holder.
StorageResult<void> repoint_conflict(Connection& conn, std::string_view copy, std::string_view holder);
// The "copyID" of every "shortcut" row, ascending.
StorageResult<std::vector<Value>> conflict_ids(Connection& conn);

// The stored "shortcut" of one category; none without a row.
StorageResult<std::optional<Value>> shortcut_of(Connection& conn, std::string_view id);
StorageResult<void> set_shortcut(Connection& conn, std::string_view id, std::string_view shortcut);

// Every category's "id" and "shortcut", in the order read.
struct IdAndShortcut {
    Value id;
    Value shortcut;
};
StorageResult<std::vector<IdAndShortcut>> all_shortcuts(Connection& conn);

// Rewrites the shortcut only while the row still holds `old_value` and no
// other category holds `new_value`; answers the rows changed.
StorageResult<std::int64_t> replace_shortcut_if_free(Connection& conn, std::string_view id, std::string_view old_value,
                                                     std::string_view new_value);
// Deletes the "shortcut" row of `id` only while its category holds `value`.
StorageResult<void> clear_conflict_if_holding(Connection& conn, std::string_view id, std::string_view value);

}  // namespace quorvane_storage::sync_shortcut_rows
