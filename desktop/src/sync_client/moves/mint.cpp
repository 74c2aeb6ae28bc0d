/*
 * Makes the account's first keyset, with this device as its first member. Door::mint hands the
 * enrolment a hook that rechecks the ticket, takes the join hold and writes the marks, and the
 * outcome then decides which marks stay. The hold leaves with the keys on success and is dropped
 * on each failure of the enrolment.
 */
#include <utility>

#include "auth/auth_state.hpp"
#include "auth/key_slots.hpp"
#include "auth/randomness.hpp"
#include "diag/log.hpp"
#include "settings_sync/account_digest.hpp"
#include "state/notebook_state.hpp"
#include "sync/candidate.hpp"
#include "sync/move_marks.hpp"
#include "sync_client/turning_on/enrol.hpp"
#include "sync_client/moves/door.hpp"

namespace quorvane::sync_client::moves {

namespace {

using quorvane_support::fail;
using quorvane_sync::DeviceId;

// What the mint hook leaves: the join hold, and whether minting began.
struct MintBegun {
    std::optional<state::JoinHold> hold;
    // Tells a failure before the hold was taken, when no mark of this run exists, from a later
    // one.
    bool began = false;
};

}  // namespace

MoveResult<Keys> Door::mint(const quorvane_sync::relay::SyncRelay& first, const Refetch& refetch, bool had_candidate,
                            const std::optional<DeviceId>& candidate, CodeSlot& code) {
    std::optional<DeviceId> chosen = candidate;
    // A candidate's id is used again so that a repeated try enrols the same device rather than a
    // second one.
    if (!chosen) {
        auto made = auth::new_device_id();
        if (!made) return fail(Stop::other(made.error()));
        chosen = std::move(*made);
    }
    const DeviceId device = std::move(*chosen);
    const std::string digest = settings_sync::store::account_digest(account.text());
    const auto& where = notebook.path();

    MintBegun begun;
    FirstDevice first_device;
    first_device.mint = [&]() -> EnrolResult<void> {
        if (auto good = ticket.still_good(notebook, account_state); !good) return fail(local(good.error()));
        auto hold = notebook.hold_join(ticket.door);
        // Busy is the signal that the notebook is being left or emptied; the failure branch below
        // turns it into the gone outcome.
        if (!hold) return fail(local(BridgeError::busy(kLeavingOrEmptied)));
        begun.hold.reset();
        begun.hold.emplace(std::move(*hold));
        begun.began = true;
        if (kind == MoveKind::MergeBack)
            if (auto marked = sync::move_marks::mark_merge_back_minted(where, digest); !marked)
                return fail(local(marked.error()));
        // Remembered inside the hook, so the marker is in place before the enrolment goes on with
        // the keyset.
        if (auto kept = sync::candidate::remember_minting(where, account.text(), device.text()); !kept)
            return fail(local(kept.error()));
        return {};
    };
    first_device.refetch = refetch;

    const Enrol enrol{first, account_state.keychain(), account, device};
    auto minted = mint_first_device(enrol, first_device);

    // With a candidate from an earlier run the marks are that run's too, and a keyset it may have
    // put at the relay still needs them, so they stay.
    const auto clean_up = [&] {
        if (had_candidate) return;
        if (auto gone = sync::candidate::forget(where, account.text()); !gone)
            diag::warn("sync", "refused_moves_marker_stays", {{"error", diag::Value::error(gone.error().display())}});
        sync::move_marks::clear_merge_back_minted(where, digest);
    };

    if (!minted) {
        const DriveFailure& failure = minted.error();
        begun.hold.reset();
        if (failure.error.is(BridgeError::Variant::Busy)) {
            clean_up();
            return fail(Stop::word(outcome::kGone));
        }
        // A keyset the relay may hold: the turn-on marks stay for the next try.
        if (!begun.began || first_device.refused) clean_up();
        return fail(Stop::of_failure(failure));
    }
    // Success without an enrolment gives no keys to go on with, so the move asks for a join and
    // names the id it tried.
    if (!*minted) {
        begun.hold.reset();
        return fail(needs_join(device.text()));
    }
    Enrolled enrolled = std::move(**minted);
    // A new code is handed out and noted as owed. Without one, a candidate from an earlier try
    // still owes its code; with neither, the merge-back mark has nothing left to stand for and
    // goes.
    if (enrolled.code) {
        code = enrolled.code->format();
        code_is_owed();
    } else if (had_candidate) {
        code_is_owed();
    } else {
        sync::move_marks::clear_merge_back_minted(where, digest);
    }

    // The enrolment hands back only the account key, so the device key is read from its slot; an
    // empty slot is an error here.
    auto device_key = auth::load_device_key(account_state.keychain(), account);
    if (!device_key || !*device_key) return fail(Stop::unexpected());
    return Keys{device.text(), std::move(**device_key), std::move(enrolled.account_key), std::move(begun.hold)};
}

}  // namespace quorvane::sync_client::moves
