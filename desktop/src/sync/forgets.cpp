/*
 * Clears what sync keeps beside a notebook and cancels a running pairing; a step that fails is at
 * most logged, so callers get no error back and the later steps still run.
 */
#include "sync/forgets.hpp"

#include <mutex>

#include "diag/log.hpp"
#include "sync/candidate.hpp"
#include "sync/direct_writes_owed.hpp"
#include "sync/join_stash.hpp"
#include "sync/marker_io.hpp"
#include "sync/move_marks.hpp"
#include "sync/drive_seam.hpp"

namespace quorvane::sync {

namespace fs = std::filesystem;

namespace {

void warn_stays(diag::Word event, const error::BridgeError& e) {
    diag::warn("sync", event, {{"error", diag::Value::error(e.display())}});
}

}  // namespace

void forget_compaction_marks(const fs::path& notebook) {
    std::error_code ec;
    // The error_code overload reports a failed removal through ec instead of throwing, and a
    // marker that isn't there is no error; ec is then dropped without a log line.
    fs::remove_all(notebook.parent_path() / kCompactionMarker, ec);
}

void cancel_pairing_now(DriveSeam& sync) {
    // Without the sync client (a test host of the emptying alone) nothing
    // can be pairing, and there is nothing to cancel.
    (void)sync.cancel_pairing();
}

void forget_turn_on_ids(const fs::path& notebook) {
    if (auto gone = candidate::forget_all(notebook); !gone)
        warn_stays("turn_ons_marker_outlives_removal", gone.error());
    join_stash::forget_all(notebook);
}

void forget_turn_on_marks(const fs::path& notebook) {
    if (auto gone = candidate::forget_for_wipe(notebook); !gone)
        warn_stays("turn_on_marker_beside_wiped_notebook", gone.error());
    {
        // The block ends this lock before the steps below, so the move marks' mutex isn't held
        // when join_stash::forget_all takes the stash's own.
        std::lock_guard lock(move_marks::files());
        if (auto gone = marker::remove(marker::beside(notebook, move_marks::kMarker)); !gone)
            warn_stays("move_marker_beside_wiped_notebook", marker::failed(marker::kRemoving, gone.error()));
    }
    if (auto gone = marker::remove(direct_writes::marker_beside(notebook)); !gone)
        warn_stays("direct_writes_marker_beside_wiped_notebook", marker::failed(marker::kRemoving, gone.error()));
    join_stash::forget_all(notebook);
}

void forget_turn_ons(const fs::path& notebook, DriveSeam&) {
    forget_turn_on_marks(notebook);
}

}  // namespace quorvane::sync
