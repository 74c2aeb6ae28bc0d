#include "emptied/wipe_all.hpp"

#include <mutex>
#include <optional>

#include "auth/auth_state.hpp"
#include "diag/log.hpp"
#include "emptied/halves.hpp"
#include "emptied/journal.hpp"
#include "emptied/owed_of.hpp"
#include "login_item/markers.hpp"
#include "state/notebook_state.hpp"
#include "sync/drive_seam.hpp"
#include "sync/forgets.hpp"

namespace quorvane::emptied {

using error::BridgeError;
using quorvane_support::fail;

namespace {

// The work between closing the door and reopening it; the caller releases
// what it holds in the wipe's order afterwards.
quorvane_support::Result<void, BridgeError> behind_the_door(
    Host& host, state::NotebookState& notebook, const std::shared_ptr<auth::AuthState>& account,
    const std::shared_ptr<sync::DriveSeam>& sync) {
    auto owed = owed_of(host.states);
    if (!owed) owed = auth::Owed::beside(notebook.path());
    const std::optional<std::string> session =
        account ? account->session_id_if_read() : std::nullopt;
    // Nothing is deleted until the journal says an emptying is under way.
    auto marked = owed->update([&](auth::OwedParts& p) { journal::wipe_started(p, session); });
    if (!marked) return fail(std::move(marked).error());

    if (auto wiped = notebook.wipe_behind(); !wiped) {
        if (notebook.is_stranded()) {
            // Without a usable database only a fresh start helps; the journal
            // keeps the uncommitted emptying for that launch to decide.
            (void)login_item::write_marker(notebook.path().parent_path() /
                                           login_item::kShowAtNextStartFile);
            if (host.restart) host.restart();
        }
        return wiped;
    }

    // The notebook is empty: from here each step only logs or leaves owed.
    diag::data_deleted("now");
    (void)owed->update(journal::wipe_committed);
    host_half(host);
    if (sync) sync::forget_turn_ons(notebook.path(), *sync);
    if (account) account->forget_local_secrets();
    provider_half(host, true);
    quietly(dictation_half(host));
    (void)owed->update(journal::wipe_done);
    return {};
}

}  // namespace

quorvane_support::Result<void, BridgeError> wipe_all(Host& host, state::NotebookState& notebook) {
    auto door = QV_TRY(notebook.close_door());
    const auto account = host.states.get<auth::AuthState>();
    const auto sync = host.states.get<sync::DriveSeam>();

    // The settings and sync layers see nobody signed in until the end.
    std::optional<auth::AuthState::NamedNobody> nobody;
    if (account) nobody.emplace(account->name_nobody());
    if (sync) {
        tell_watch(host.states, "sync::cancel_pairing_now");
        sync::cancel_pairing_now(*sync);
    }
    door.wait_landed();
    std::unique_lock<std::mutex> gate;
    if (sync) gate = std::unique_lock(sync->drive_gate());

    auto result = behind_the_door(host, notebook, account, sync);

    if (gate.owns_lock()) gate.unlock();
    nobody.reset();
    if (sync) sync->nudge();
    return result;  // the door reopens as it goes
}

}  // namespace quorvane::emptied
