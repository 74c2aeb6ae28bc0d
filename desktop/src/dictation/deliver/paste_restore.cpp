/*
 * Borrows the clipboard for one paste and gives it back later. `paste` saves the contents, puts
 * the text there, checks the focus, posts the key and records a pending restore, which `settle` or
 * `settle_now` ends. The board's change count tells whether the clipboard was written to in
 * between.
 */
#include "dictation/deliver/paste_restore.hpp"

#include <algorithm>
#include <utility>

#include "diag/log.hpp"

namespace quorvane::dictation::deliver {

namespace {

using quorvane_support::fail;

bool concealed(const Snapshot& saved) {
    return std::any_of(saved.begin(), saved.end(), [](const shell::ClipItem& item) {
        return std::any_of(item.begin(), item.end(),
                           [](const auto& pair) { return pair.first == shell::kConcealedType; });
    });
}

void write_back(Board& board, const Snapshot& saved) {
    if (!board.restore(saved)) diag::warn("dictation", "clipboard_not_restored");
}

// A snapshot the clipboard did not change under.
quorvane_support::Result<Snapshot, PasteFailure> stable_snapshot(Board& board) {
    // Equal counts around the snapshot show that it does not mix two contents. A failed snapshot
    // returns at once; only a changing clipboard is tried again.
    for (int attempt = 0; attempt < kSnapshotAttempts; ++attempt) {
        const std::uint64_t before = board.change_count();
        auto snapshot = board.snapshot();
        if (!snapshot) return fail(std::move(snapshot).error());
        if (board.change_count() == before) return std::move(snapshot).value();
    }
    return fail(PasteFailure::not_saved());
}

}  // namespace

quorvane_support::Result<std::uint64_t, PasteFailure> PasteRestore::paste(Board& board, std::string_view text,
                                                                          std::int32_t pid,
                                                                          const StillFocused& still_focused) {
    std::lock_guard lock(mutex_);
    // Taking the pending restore out retires its ticket, so the earlier delayed `settle` does
    // nothing. Its contents are either reused below or outdated by a newer change.
    std::optional<Pending> previous = std::exchange(pending_, std::nullopt);
    Snapshot saved;
    // The previous dictated text still there: the user's contents are the
    // ones saved before it, not the dictated text itself.
    if (previous && board.change_count() == previous->change_count) {
        // If the user had A and two pastes follow each other, the second takes A over, and its
        // restore brings back A rather than the first text.
        saved = std::move(previous->saved);
    } else {
        saved = QV_TRY(stable_snapshot(board));
    }
    // Contents marked concealed are not kept; an empty snapshot is written back instead.
    if (concealed(saved)) saved.clear();

    auto put = board.put_transient(text);
    if (!put) {
        // From here on each failure writes the saved contents back and leaves nothing pending.
        write_back(board, saved);
        return fail(PasteFailure::refused(std::move(put).error()));
    }
    if (!still_focused()) {
        write_back(board, saved);
        return fail(PasteFailure::refused("the keyboard moved before the paste"));
    }
    if (auto posted = board.post_paste(pid); !posted) {
        write_back(board, saved);
        return fail(PasteFailure::refused(std::move(posted).error()));
    }
    const std::uint64_t ticket = ++tickets_;
    pending_ = Pending{std::move(saved), ticket, *put};
    return ticket;
}

void PasteRestore::restore_if_unchanged(Board& board, Pending& pending) {
    // If the count was 42 after the text was put there, 42 now means restore; 43 means something
    // newer is there and stays.
    if (board.change_count() == pending.change_count) write_back(board, pending.saved);
}

void PasteRestore::settle(Board& board, std::uint64_t ticket) {
    std::lock_guard lock(mutex_);
    // After pastes 1 and 2 in quick succession, ticket 1 finds 2 pending and returns; ticket 2
    // restores.
    if (!pending_ || pending_->ticket != ticket) return;
    restore_if_unchanged(board, *pending_);
    // The saved contents are dropped even when the restore was skipped or refused, so there is no
    // second try.
    pending_.reset();
}

void PasteRestore::settle_now(Board& board) {
    std::lock_guard lock(mutex_);
    if (!pending_) return;
    restore_if_unchanged(board, *pending_);
    pending_.reset();
}

bool PasteRestore::pending() const {
    std::lock_guard lock(mutex_);
    return pending_.has_value();
}

PasteRestore& restores() {
    static PasteRestore record;
    return record;
}

}  // namespace quorvane::dictation::deliver
