#include "sync/forgets.hpp"

#include "app_context/stand_in_trail.hpp"
#include "sync/direct_writes.hpp"
#include "sync/join_stash.hpp"

namespace quorvane::sync {

namespace fs = std::filesystem;

namespace {

// A marker that cannot be removed stays; the next emptying tries again.
void remove_beside(const fs::path& notebook, const fs::path& name) {
    std::error_code ec;
    fs::remove_all(notebook.parent_path() / name, ec);
}

}  // namespace

void forget_compaction_marks(const fs::path& notebook) {
    app_context::stand_in_trail().note("sync::forget_compaction_marks");
    remove_beside(notebook, kCompactionMarker);
}

void cancel_pairing_now(SyncState&) {
    app_context::stand_in_trail().note("sync::cancel_pairing_now");
}

void forget_turn_on_ids(const fs::path& notebook) {
    app_context::stand_in_trail().note("sync::forget_turn_on_ids");
    remove_beside(notebook, kCandidateMarker);
    std::error_code ec;
    fs::remove_all(join_stash::folder_beside(notebook), ec);
}

void forget_turn_on_marks(const fs::path& notebook) {
    app_context::stand_in_trail().note("sync::forget_turn_on_marks");
    for (const char* name : {kCandidateMarker, kMoveMarks, direct_writes::kMarker})
        remove_beside(notebook, name);
    std::error_code ec;
    fs::remove_all(join_stash::folder_beside(notebook), ec);
}

void forget_turn_ons(const fs::path& notebook, SyncState&) {
    app_context::stand_in_trail().note("sync::forget_turn_ons");
    forget_turn_on_marks(notebook);
}

}  // namespace quorvane::sync
