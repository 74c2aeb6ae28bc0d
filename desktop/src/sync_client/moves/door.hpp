// One move from its start to its end, borrowed by every step: the states it
// acts on, the account and entry ticket it began with, the run's stop flag,
// its kind and whether it runs unattended. The door admits the move against
// the notebook's backup and turns every early end into a `Stop`.
//
// Locks: the stash rebuild takes the writer; counting the rows waiting in a
// join takes the reader (the writer when there is no reader). Both run with
// the drive gate and one write in flight held by the caller.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "auth/randomness.hpp"

#include "quorvane_support/result.hpp"
#include "quorvane_sync/identity.hpp"
#include "quorvane_sync/relay/drive_error.hpp"
#include "sync_client/flag.hpp"
#include "sync_client/moves/move_kind.hpp"
#include "sync_client/moves/stop.hpp"
#include "sync_client/sync_state.hpp"

namespace quorvane::auth {
class AuthState;
}
namespace quorvane::state {
class NotebookState;
}

namespace quorvane::sync_client::moves {

template <class T>
using MoveResult = quorvane_support::Result<T, Stop>;

struct Door {
    auth::AuthState& account_state;
    SyncState& sync;
    state::NotebookState& notebook;
    quorvane_sync::AccountId account;
    EntryTicket ticket;
    Flag stop;
    MoveKind kind = MoveKind::Merge;
    bool automatic = false;

    bool stopped() const noexcept { return stop && stop->load(); }

    // Whether the notebook's backup lets this kind of move begin; the
    // replacing and merging kinds first rebuild a stash this build can't
    // read, so the rows it holds are counted.
    MoveResult<void> admit();
    // This device must join the account by pairing: the move-join slot is
    // left holding the account, `device` (a fresh version-4 id when none)
    // and the ticket's epoch for the pairing that follows. An automatic move
    // needs the person instead and leaves the slot alone.
    Stop needs_join(const std::optional<std::string>& device, const auth::RandomSource& random = auth::os_random());
    // The candidate's recovery code counts as unsaved and handed back;
    // failures are logged.
    void code_is_owed();
    // The early end of a commit that failed with `error`.
    Stop said(const quorvane_sync::relay::DriveError& error) const;

    // A waiting join stash this build can't read is kept as a copy and
    // rewritten from the notebook; a readable one, or none, is left alone.
    static MoveResult<void> rebuild_unreadable_stash(state::NotebookState& notebook);
    static MoveResult<std::size_t> waiting_in_join(state::NotebookState& notebook);
};

}  // namespace quorvane::sync_client::moves
