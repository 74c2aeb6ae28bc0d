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
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "auth/randomness.hpp"

#include "quorvane_support/result.hpp"
#include "quorvane_sync/sync.hpp"
#include "sync_client/hub/flag.hpp"
#include "sync_client/moves/keys.hpp"
#include "sync_client/moves/move_kind.hpp"
#include "sync_client/moves/rebound.hpp"
#include "sync_client/moves/stop.hpp"
#include "sync_client/relay/relay_http.hpp"
#include "sync_client/relay/step_relay.hpp"
#include "sync_client/hub/states_fwd.hpp"
#include "sync_client/hub/sync_state.hpp"

namespace quorvane::sync_client::moves {

template <class T>
using MoveResult = quorvane_support::Result<T, Stop>;

// A relay client of the move's session whose bearer is renewed when it
// expires within the margin (milliseconds).
using ClientSource = std::function<BridgeResult<relay::RelayHttp>(std::uint64_t margin_ms)>;

// What a move reaches the relay through: the key step's client, the commit's
// (wrapped so that a stop is seen), the keyset re-read of minting, and the
// quick client that takes departed rows off.
struct MoveSources {
    ClientSource first;
    ClientSource second;
    Refetch refetch;
    const relay::StepRelay* steps = nullptr;
};

// How a commit ended: switched, stopped early, or a switch that failed.
using Committed = std::variant<Rebound, Stop, quorvane_sync::relay::DriveError>;
// How the whole door ended: stopped, or landed.
using Through = std::variant<Stop, Rebound>;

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
    // replacing and merging kinds first rebuild a stash this version can't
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

    // The device id, device key and account key the switch uses: the key a
    // pairing just opened, else what this device holds for the account,
    // else a new identity published into the keyset, else (no keyset at the
    // relay) a minted keyset. `failed` is the first pass's account key after
    // its commit met a retired identity: a new identity is enrolled with it.
    MoveResult<Keys> key_step(const quorvane_sync::relay::SyncRelay& first, const MoveSources& sources,
                              const std::optional<quorvane_sync::AccountKey>& failed, CodeSlot& code);
    // The account's first keyset, minted for the candidate's device id or a
    // new one; the mint takes a join hold kept with the keys.
    MoveResult<Keys> mint(const quorvane_sync::relay::SyncRelay& first, const Refetch& refetch, bool had_candidate,
                          const std::optional<quorvane_sync::DeviceId>& candidate, CodeSlot& code);
    // Switches the notebook with `keys`, the moving mark written before and
    // cleared after; `replaced` tells the page of a replaced notebook.
    Committed commit(const Keys& keys, const quorvane_sync::relay::SyncRelay& relay,
                     const std::function<void()>& replaced);
    // Makes the running sync client follow the new binding; failures are
    // logged, and a session that ended meanwhile leaves it undone.
    void land(const Keys& keys, const Rebound& rebound, const quorvane_sync::relay::SyncRelay& relay);
    // The whole move from the ticket check to the landing, with the drive
    // gate and one write in flight held by the caller.
    Through under_the_gate(const MoveSources& sources, const std::function<void()>& replaced, CodeSlot& code);

    // A waiting join stash this version can't read is kept as a copy and
    // rewritten from the notebook; a readable one, or none, is left alone.
    static MoveResult<void> rebuild_unreadable_stash(state::NotebookState& notebook);
    static MoveResult<std::size_t> waiting_in_join(state::NotebookState& notebook);
};

}  // namespace quorvane::sync_client::moves
