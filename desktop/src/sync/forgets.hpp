// What emptying the notebook asks the sync layers to forget: the turn-on
// and move markers beside it and the join stash, and the pairing in
// progress. The compaction marks belong to the drive loop above this folder,
// so they are removed here by name. None of these fail: a file that stays is
// logged, and a later emptying or launch tries again.
#pragma once

#include <filesystem>

namespace quorvane::sync {

class DriveSeam;

inline constexpr const char* kCompactionMarker = "sync-compaction";
inline constexpr const char* kCandidateMarker = "sync-candidate";
inline constexpr const char* kMoveMarks = "sync-move-marks";

// Removes "sync-compaction" beside the notebook.
void forget_compaction_marks(const std::filesystem::path& notebook);
// Cancels a pairing in progress through the cancel the sync client
// installed (DriveSeam::install_pairing_cancel).
void cancel_pairing_now(DriveSeam& sync);
// At the launch repair of a removal: "sync-candidate", then the join stash
// with its copies.
void forget_turn_on_ids(const std::filesystem::path& notebook);
// Beside a wiped notebook, each step whatever the one before did: the
// candidate, unsaved-code and reminder files, the move marks, the
// direct-writes marker, the join stash with its copies.
void forget_turn_on_marks(const std::filesystem::path& notebook);
// The turn-on marks, as forget_turn_on_marks (the sync state keeps no marks
// of its own to forget).
void forget_turn_ons(const std::filesystem::path& notebook, DriveSeam& sync);

}  // namespace quorvane::sync
