// When this device compacts the account's relay log, and what it remembers
// of its tries: the marks file "sync-compaction" beside the notebook, one
// line "{compacted} {missed} {seed}\n" (milliseconds since 1970, -1 for an
// absent time; the seed of the per-device delay added to the cooldown),
// with " owed" before the line's end while a compaction owed after a seed
// or bootstrap waits for the outbox to drain.
//
// The drive loop tries only after an idle, timer-driven pass that caught up
// with the relay and left nothing unpushed: a compaction built at a stored
// position behind the relay's head could leave out a tombstone that an op
// still to be pulled brings back to life. A turn-on, pairing or move that
// seeded the account from this notebook, or bootstrapped it, tries at once,
// without the cooldown. Every failure here is silent: a try that sent
// nothing leaves the marks alone, so the next eligible pass tries again;
// a try that failed counts as an attempt and waits out the cooldown.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <quorvane_sync/sync.hpp>

#include "quorvane_support/result.hpp"

namespace quorvane::state {
class NotebookState;
}

namespace quorvane::sync_client {
class SyncState;
struct States;
}

namespace quorvane::sync_client::compaction {

using quorvane_storage::domain::Timestamp;

// The marks as this client keeps them: `attempt_a` is when this device last
// compacted, `attempt_b` when it last tried without compacting.
using Marks = quorvane_sync::compaction::CompactionMarks;

// The marks from the file's text: the first three whitespace-separated
// tokens; a time that is not a signed decimal, is negative or lies past the
// calendar is absent, a seed that is not an unsigned decimal is 0.
Marks parse_marks(std::string_view text);
std::string format_marks(const Marks& marks);

// Never fails: a missing, unreadable or malformed file reads as no times and
// a 0 seed.
Marks load_marks(const std::filesystem::path& notebook);
// One plain write over the whole file; a failure is ignored.
void save_marks(const std::filesystem::path& notebook, const Marks& marks);

// What one try came to.
struct Try {
    enum class Form { NoAttempt, Tried, TooLarge };
    Form form = Form::NoAttempt;
    Marks marks;                   // Tried, TooLarge: the marks to save
    bool compacted = false;        // Tried
    std::uint64_t limit_bytes = 0;  // TooLarge: the relay's limit
};

// The try's answer from `compact_once`'s result.
Try settle(const quorvane_support::Result<quorvane_sync::relay::Compacted, quorvane_sync::relay::DriveError>& ran,
           Marks marks, Timestamp now);

// One try, its caller holding the drive gate: no attempt while a join stash
// waits, the relay's state cannot be read, no engine runs or the decision
// is against it; otherwise the compaction with the writer held throughout.
Try compact_on(state::NotebookState& notebook, const quorvane_sync::relay::SyncRelay& relay,
               const quorvane_sync::AccountKey& key, const Marks& marks, bool after_seed_or_bootstrap,
               Timestamp now);

// Saves the try's marks; the runtime's too-large limit follows it (set by a
// too-large refusal, cleared by a compaction).
void note_attempt(SyncState& sync, state::NotebookState& notebook, const Try& attempt);

// After a landing or fold that seeded or bootstrapped the notebook (`should`)
// and with consent given: one try at once; the drive gate is held by the
// caller.
void after_seed_or_bootstrap(SyncState& sync, state::NotebookState& notebook,
                             const quorvane_sync::relay::SyncRelay& relay, const quorvane_sync::AccountKey& key,
                             bool should);

// After a seed whose first passes stopped short of the relay's head (a
// large notebook reads its own ops back over more rounds than they run, or
// the relay failed meanwhile), with consent given: the compaction is kept
// owed for the drive loop's first caught-up pass, with no relay call now.
void owe_after_seed(SyncState& sync, state::NotebookState& notebook);

// The drive loop's step after an idle, timer-driven, caught-up pass: the
// seed chosen when there is none, the cooldown, then a try on a client of
// the session without retries.
void drive_loop_step(const States& three);

}  // namespace quorvane::sync_client::compaction
