/*
 * Covers two points where a move leaves something for the person: a join to carry out, or a
 * recovery code still to be saved.
 */
#include "sync_client/moves/door.hpp"

#include "auth/randomness.hpp"
#include "diag/log.hpp"
#include "state/notebook_state.hpp"
#include "sync/candidate.hpp"

namespace quorvane::sync_client::moves {

Stop Door::needs_join(const std::optional<std::string>& device, const auth::RandomSource& random) {
    // Nobody is there to join during an automatic run, so it ends before a join is kept.
    if (automatic) return Stop::word(outcome::kNeedsPerson);
    std::string id;
    if (device) {
        id = *device;
    } else {
        // Reached only without a known device id; if none can be made, no join is kept and the
        // move ends as "failed"/"other".
        auto made = auth::new_device_id(random);
        if (!made) return Stop::other(made.error());
        id = made->text();
    }
    sync.moves().keep_join(MoveJoin{account.text(), std::move(id), ticket.epoch, false});
    return Stop::word(outcome::kNeedsJoin);
}

void Door::code_is_owed() {
    const auto& where = notebook.path();
    if (auto marked = sync::candidate::mark_code_unsaved(where, account.text()); !marked) {
        diag::warn("sync", "unsaved_code_mark_wasnt_kept", {{"error", diag::Value::error(marked.error().display())}});
        // The second step builds on the mark, so it is skipped without one; the caller is told of
        // neither failure.
        return;
    }
    if (auto handed = sync::candidate::code_handed_back(where, account.text()); !handed)
        diag::warn("sync", "code_still_reads_as_owed", {{"error", diag::Value::error(handed.error().display())}});
}

}  // namespace quorvane::sync_client::moves
