/*
 * Removes the notes behind a closed door and records each stage in the owed journal. The intent is
 * written first, then the notes go, the removal is marked as committed, the host's share runs, and
 * the entry is cleared with the session noted as being left. Up to the removal a failure returns
 * an error; after it the work runs on to its end.
 */
#include "sync_client/signing_out/empty_behind.hpp"

#include "diag/log.hpp"
#include "quorvane_support/faults.hpp"
#include "state/notebook_state.hpp"
#include "sync/candidate.hpp"
#include "sync_client/hub/direct_writes.hpp"
#include "sync_client/hub/join_path.hpp"

namespace quorvane::sync_client::signing_out {

using error::BridgeError;
using quorvane_support::fail;

namespace {

std::optional<auth::Retired> retired_by(const auth::Emptying& emptying,
                                        const quorvane_sync::backup::remove::RemoveReport& report,
                                        const std::optional<std::string>& bound_account) {
    // An identity named by the emptying wins. Otherwise the report's is used, and only when the
    // bound account is known as well.
    if (emptying.retiring) return emptying.retiring;
    if (bound_account && report.retired)
        return auth::Retired{*bound_account, report.retired->device, report.retired->relay_row};
    return std::nullopt;
}

}  // namespace

quorvane_support::Result<Emptied, BridgeError> empty_behind_the_door(
    auth::Owed& owed, state::NotebookState& notebook, std::optional<state::Door>& door,
    std::optional<HeldGate>& gate, const auth::Emptying& emptying, const HostHalf& host_half,
    const std::optional<std::string>& bound_account) {
    const auto release = [&] {
        gate.reset();
        door.reset();
    };
    auto marked = owed.update([&](auth::OwedParts& p) {
        p.emptying = emptying;
        p.page = true;
    });
    if (!marked) {
        release();
        return fail(std::move(marked).error());
    }

    auto removed = notebook.remove_notes_behind();
    if (!removed) {
        (void)owed.update([](auth::OwedParts& p) {
            // Nothing was removed, so the entry is withdrawn; left in place, it would tell the
            // next launch to finish this emptying.
            p.emptying.reset();
            p.page = false;
        });
        release();
        return fail(BridgeError::sync(removed.error().message()));
    }
    (void)quorvane_support::faults::point("signing_out.notes_removed");

    join_path::forget_stash(notebook);
    direct_writes::clear(notebook);
    const std::optional<auth::Retired> retired = retired_by(emptying, *removed, bound_account);
    (void)owed.update([&](auth::OwedParts& p) {
        if (p.emptying) p.emptying->committed = true;
        // Written only when there is one, so an identity already in the journal is not wiped.
        if (retired) p.retired = retired;
        p.cut_off_notice.reset();
    });
    (void)quorvane_support::faults::point("signing_out.committed");

    if (removed->retired) {
        if (auto forgot = sync::candidate::forget_all(notebook.path()); !forgot)
            diag::warn("sync", "turn_ons_marker_outlives_removal",
                       {{"error", diag::Value::error(forgot.error().display())}});
    }
    host_half();
    (void)quorvane_support::faults::point("signing_out.host_half");
    (void)owed.update([&](auth::OwedParts& p) {
        // Cleared only after the host's share ran: a stop before this leaves the committed entry
        // in place.
        p.emptying.reset();
        p.leaving_session = emptying.session_id;
    });
    (void)quorvane_support::faults::point("signing_out.emptied");

    // Taken before the door is released, so no other closing can slip in before the ticket exists.
    state::WriteInFlight ticket = notebook.write_in_flight();
    release();
    return Emptied{std::move(*removed), std::move(ticket)};
}

}  // namespace quorvane::sync_client::signing_out
