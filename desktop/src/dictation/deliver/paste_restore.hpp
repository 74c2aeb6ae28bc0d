// The pending clipboard restore of the process. A paste saves the user's
// clipboard, puts the dictated text there, presses paste and leaves a
// pending restore numbered by a ticket; one second after the last paste of
// a burst, `settle` with that ticket puts the saved contents back, unless
// the user copied something meanwhile (the change count moved).
//
// The mutex is held for the whole of `paste`, `settle` and `settle_now`, so
// a paste, a delayed restore and the restore at exit never interleave; it is
// the only lock taken, and the board's calls under it are bounded.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>

#include "dictation/deliver/desk.hpp"

namespace quorvane::dictation::deliver {

using shell::Board;
using shell::Snapshot;

// Snapshots taken while the clipboard keeps changing are given up after
// this many.
inline constexpr int kSnapshotAttempts = 3;

class PasteRestore {
public:
    // The ticket of this paste (the first is 1).
    quorvane_support::Result<std::uint64_t, PasteFailure> paste(Board& board, std::string_view text,
                                                                std::int32_t pid,
                                                                const StillFocused& still_focused);
    // Restores when this ticket's restore is still the pending one.
    void settle(Board& board, std::uint64_t ticket);
    // Restores whatever is pending, at once: at exit.
    void settle_now(Board& board);

    bool pending() const;

private:
    struct Pending {
        Snapshot saved;
        std::uint64_t ticket = 0;
        std::uint64_t change_count = 0;  // right after the dictated text went there
    };
    void restore_if_unchanged(Board& board, Pending& pending);

    mutable std::mutex mutex_;
    std::optional<Pending> pending_;
    std::atomic<std::uint64_t> tickets_{0};
};

// The process-wide record.
PasteRestore& restores();

}  // namespace quorvane::dictation::deliver
