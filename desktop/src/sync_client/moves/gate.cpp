/*
 * Takes a move from its last checks to the switch of the notebook. The ticket is checked first,
 * then two relay clients are made, key_step finds the keys, commit switches with them, and land
 * does the bookkeeping before the rebound is returned. The first client serves the key step; the
 * second, wrapped so that a stop can reach it, serves commit and land.
 */
#include <utility>

#include "auth/auth_state.hpp"
#include "settings_sync/account_digest.hpp"
#include "state/notebook_state.hpp"
#include "sync/candidate.hpp"
#include "sync/move_marks.hpp"
#include "sync_client/hub/health.hpp"
#include "sync_client/moves/door.hpp"
#include "sync_client/moves/settle_aside.hpp"
#include "sync_client/moves/stoppable_relay.hpp"
#include "sync_client/devices/retired.hpp"

namespace quorvane::sync_client::moves {

namespace {

using quorvane_sync::relay::DriveError;

// A client that could not be made: no session is "signIn", a session not
// renewed "serverFailed", anything else "offline".
Stop unmade_client(const BridgeError& error) { return Stop::of_failure(client_failure(error)); }

// A client with no issued session counts as not renewed. With a ticket of epoch 4 and a client
// issued under epoch 5 this is true, and the move ends as gone.
bool renewed_elsewhere(const relay::RelayHttp& client, std::uint64_t epoch) {
    const auto issued = client.issued();
    return issued && issued->second != epoch;
}

bool retired_identity(const DriveError& error) {
    const auto* local = error.get_if<DriveError::Local>();
    return local && local->error.is<quorvane_sync::SyncError::RetiredSyncIdentity>();
}

}  // namespace

Through Door::under_the_gate(const MoveSources& sources, const std::function<void()>& replaced, CodeSlot& code) {
    if (!ticket.still_good(notebook, account_state)) return Stop::word(outcome::kGone);
    settle_aside(notebook);
    if (!file_retired(account_state, std::nullopt)) return Stop::unexpected();
    if (auto admitted = admit(); !admitted) return std::move(admitted).error();

    auto first = sources.first(0);
    if (!first) return unmade_client(first.error());
    if (renewed_elsewhere(*first, ticket.epoch)) return Stop::word(outcome::kGone);
    auto made = sources.second(300'000);
    if (!made) return unmade_client(made.error());
    relay::RelayHttp second = std::move(*made).without_retries();
    if (renewed_elsewhere(second, ticket.epoch)) return Stop::word(outcome::kGone);
    const StoppableRelay stoppable(second, stop);
    if (stopped()) return Stop::word(outcome::kStopped);

    std::optional<quorvane_sync::AccountKey> failed;
    // Only a commit refused over a retired identity comes round again, and only once: the same
    // refusal on the second pass is the answer.
    for (int pass = 0; pass < 2; ++pass) {
        auto keys = key_step(*first, sources, failed, code);
        if (!keys) {
            Stop said_stop = std::move(keys).error();
            if (!stopped()) return said_stop;
            // After a stop, an unattended run reports just the stop. In an attended run only the
            // device limit and the need to join give way to it; other failures keep their own
            // word.
            if (automatic || said_stop.outcome == outcome::kDeviceLimit || said_stop.outcome == outcome::kNeedsJoin)
                return Stop::word(outcome::kStopped);
            return said_stop;
        }
        if (automatic)
            sync::move_marks::Ledger(notebook.path(), settings_sync::store::account_digest(account.text()))
                .key_step_passed();
        Committed committed = commit(*keys, stoppable, replaced);
        if (auto* rebound = std::get_if<Rebound>(&committed)) {
            land(*keys, *rebound, stoppable);
            return std::move(*rebound);
        }
        if (auto* early = std::get_if<Stop>(&committed)) return std::move(*early);
        const DriveError& error = std::get<DriveError>(committed);
        if (!retired_identity(error) || pass == 1) return said(error);
        // With this set, the next key_step passes over a pairing's stored keys and the opening of
        // the keyset, and enrols a new device id under the same account key. The candidate is
        // forgotten as well, so that the refused id isn't taken up again.
        failed = keys->account_key;
        if (!sync::candidate::forget(notebook.path(), account.text())) return Stop::unexpected();
        if (stopped()) return Stop::word(outcome::kStopped);
    }
    return Stop::unexpected();
}

}  // namespace quorvane::sync_client::moves
