// What emptying the notebook asks the sync layers to forget. Turn-on,
// pairing and compaction are not part of this build: these remove the
// named marker files beside the notebook, and pairing has nothing to cancel.
#pragma once

#include <filesystem>

namespace quorvane::sync {

class SyncState;

inline constexpr const char* kCompactionMarker = "sync-compaction";
inline constexpr const char* kCandidateMarker = "sync-candidate";
inline constexpr const char* kMoveMarks = "sync-move-marks";

// Removes "sync-compaction" beside the notebook.
void forget_compaction_marks(const std::filesystem::path& notebook);
// Cancels a pairing in progress; none can be here.
void cancel_pairing_now(SyncState& sync);
// Removes "sync-candidate" and the join stash.
void forget_turn_on_ids(const std::filesystem::path& notebook);
// Removes every turn-on and move marker beside a wiped notebook.
void forget_turn_on_marks(const std::filesystem::path& notebook);
// The turn-on marks, and the account-notice hook (none here).
void forget_turn_ons(const std::filesystem::path& notebook, SyncState& sync);

}  // namespace quorvane::sync
