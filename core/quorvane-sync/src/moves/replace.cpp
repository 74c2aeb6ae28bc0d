/*
 * Empties the notebook and binds it to the signed-in account, then reads that account's content in
 * from the relay. One session value is captured at the start. Admission is asked once before the
 * relay is contacted and again inside the write that deletes the rows, and the engine in the
 * caller's slot is exchanged only after that write has succeeded. Catching up comes last and runs
 * on the new engine. A refusal before or in the write ends the switch with an error, while a
 * failed catch-up is carried in the result.
 */
#include "quorvane_sync/moves/replace.hpp"

#include "quorvane_storage/repository.hpp"
#include "quorvane_storage/whole_notebook_rows.hpp"
#include "quorvane_storage/write.hpp"
#include "quorvane_sync/backup/admission.hpp"
#include "quorvane_sync/account/binding.hpp"
#include "quorvane_sync/engine/carried_deletions.hpp"
#include "backup/fence.hpp"
#include "quorvane_sync/backup/lending_relay.hpp"
#include "backup/preflight.hpp"
#include "quorvane_sync/account/shared_before.hpp"
#include "quorvane_sync/backup/status.hpp"
#include "quorvane_sync/store/cursor.hpp"
#include "quorvane_sync/store/outbox.hpp"
#include "quorvane_sync/store/schema.hpp"

namespace quorvane_sync::backup::replace {

namespace {

using quorvane_support::fail;
using status::BackupState;

SyncError refused(BackupRefusal refusal) { return SyncError(SyncError::NotBackupAccount{refusal}); }

// Gives nullopt when someone is signed in, otherwise the refusal to report. A state value outside
// the enumerators drops out of the switch and is refused as unknown.
std::optional<BackupRefusal> nobody_signed_in(const Session& session) {
    switch (session.state) {
        case Session::State::NotSaid: return BackupRefusal::SessionUnknown;
        case Session::State::SignedOut: return BackupRefusal::SignedOut;
        case Session::State::SignedIn: return std::nullopt;
    }
    return BackupRefusal::SessionUnknown;
}

}  // namespace

SyncResult<std::uint64_t> queued(quorvane_storage::Connection& conn) {
    // Clamped at zero before the cast: a count of -1 would become a huge unsigned number and let
    // admit excuse any number of unbacked changes.
    auto waiting = static_cast<std::uint64_t>(std::max<std::int64_t>(QV_TRY(carried_deletions_waiting(conn)), 0));
    // The outbox is counted only when the sync schema is installed. With 2 carried deletions and 3
    // outbox ops the result is 5.
    if (QV_TRY(store::schema::is_installed(conn))) waiting += QV_TRY(store::outbox::len(conn));
    return waiting;
}

// Returns how many queued changes are given up by going on; 0 unless allow_queued is set and the
// notebook has no notes. The order of the checks decides which refusal is reported when several
// apply: damage comes before a missing session, and the account's state before a relay that is
// behind.
SyncResult<std::uint64_t> admit(quorvane_storage::Connection& conn, SessionCell& cell, bool allow_queued) {
    const auto facts = QV_TRY(status::status(conn, cell));
    if (facts.state == BackupState::Damaged) return fail(refused(BackupRefusal::NotFullyBackedUp));
    if (const auto nobody = nobody_signed_in(cell.get())) return fail(refused(*nobody));
    if (facts.state == BackupState::ThisAccount) return fail(refused(BackupRefusal::AlreadyThisAccount));
    if (facts.state == BackupState::Unproven) return fail(refused(BackupRefusal::Unproven));
    if (facts.relay_behind) return fail(refused(BackupRefusal::RelayBehind));
    std::uint64_t waiting = 0;
    if (allow_queued && facts.notes == 0) waiting = QV_TRY(queued(conn));
    // Unbacked changes pass only when the queue covers their number: 3 unbacked with 3 queued goes
    // on, 3 with 2 is refused. With waiting at 0 a single one refuses. Testing for above zero
    // first keeps a negative count out of the cast.
    if (facts.unbacked_changes > 0 && static_cast<std::uint64_t>(facts.unbacked_changes) > waiting)
        return fail(refused(BackupRefusal::NotFullyBackedUp));
    return waiting;
}

// Expects to run inside a write, as switch_to_account calls it. Admission has to come before the
// first delete, since it judges the notebook by the content that the deletes remove.
SyncResult<Installed> replace_in(quorvane_storage::Connection& conn, const std::shared_ptr<SessionCell>& cell,
                                 const Session& captured, std::string_view device,
                                 quorvane_storage::domain::Timestamp now, bool allow_queued) {
    namespace rows = quorvane_storage::whole_notebook_rows;
    if (const auto changed = SessionCell::check_holder(*cell, captured)) return fail(refused(*changed));
    // Admission is asked through a private cell holding the captured session, so a change in the
    // shared cell after the holder check can't alter its answer. The new engine below gets the
    // shared cell.
    SessionCell as_captured;
    as_captured.set(captured);
    Emptied emptied;
    emptied.queued = QV_TRY(admit(conn, as_captured, allow_queued));
    emptied.notes = QV_TRY(rows::delete_entries(conn));
    emptied.trash = QV_TRY(rows::delete_trash(conn));
    emptied.categories = QV_TRY(rows::delete_categories(conn));
    emptied.retired = QV_TRY(reset_sync_tables(conn));
    QV_TRY_VOID(clear_shared_before(conn));
    // The reset comes first, then the schema, then the engine, and only then the joining mark and
    // the binding to the captured account.
    QV_TRY_VOID(store::schema::create(conn));
    auto engine = QV_TRY(engine::Engine::install_with(conn, device, cell));
    // The emptied notebook holds only what it reads of the account from here.
    QV_TRY_VOID(store::cursor::set_joining(conn, true));
    QV_TRY_VOID(bind(conn, captured, BoundBy::Replaced, now));
    return Installed{std::move(emptied), std::move(engine)};
}

relay::DriveResult<Replaced> switch_to_account(EngineSlot& slot, quorvane_storage::Connection& conn,
                                               const std::shared_ptr<SessionCell>& cell, const merge::Rebind& rebind,
                                               quorvane_storage::domain::Timestamp now, bool allow_queued) {
    using relay::DriveError;
    // This copy is used for every later step, and replace_in compares the shared cell with it
    // again before deleting.
    const Session session = cell->get();
    if (const auto nobody = nobody_signed_in(session)) return fail(DriveError(refused(*nobody)));
    if (!session.account || session.account->text() != rebind.account.text())
        return fail(DriveError(refused(BackupRefusal::OtherAccount)));
    {
        // An early answer that spares the relay a visit when the notebook can't be emptied anyway.
        // It doesn't replace the check inside the write, because the notebook may change while the
        // preflight runs.
        SessionCell as_read;
        as_read.set(session);
        QV_TRY_VOID(admit(conn, as_read, allow_queued));
    }
    // The new identity takes a relay row of its own beside every row there,
    // the retired one included: the check counts them all.
    auto checked = fence::fenced(rebind.relay, cell, session, [&](const fence::FencedRelay& fenced) {
        return preflight(fenced, rebind.keyset_device, rebind.account_key, rebind.device_key, std::nullopt);
    });
    if (!checked) return fail(std::move(checked).error());

    auto installed = quorvane_storage::write(conn, [&](quorvane_storage::Connection& inside) {
        return replace_in(inside, cell, session, rebind.device, now, allow_queued);
    });
    if (!installed) return fail(std::move(installed).error());
    Replaced replaced{std::move(installed->emptied), std::nullopt, std::nullopt, std::nullopt};
    // Reached only after the write succeeded, so on any error above the caller keeps the engine it
    // had.
    slot.reset();
    slot.emplace(std::move(installed->engine));
    return replaced;
}

void catch_up_after_switch(Replaced& replaced, engine::Engine& engine, quorvane_storage::Connection& conn,
                           const merge::Rebind& rebind, quorvane_storage::domain::Timestamp now) {
    // Each pass applies one page in writes of its own; the writer is lent
    // before every pass after the first and around every push.
    const LendingRelay lending(rebind.relay, engine, conn);
    auto driven = relay::drive_until_caught_up(engine, conn, lending, rebind.account_key, now, rebind.options,
                                               rebind.drive_passes, [&engine] { engine.lend_writer([] {}); });
    if (driven) {
        replaced.driven = std::move(driven).value();
    } else {
        // The notebook is already switched here, so the failure is recorded beside the emptied
        // counts and not returned as an error of the whole move.
        replaced.drive_failure = std::move(driven).error();
    }
    note_state(replaced, conn);
}

// A cursor that can't be loaded leaves the state unset and raises no error. It is read after a
// failed drive too, so the caller sees how far the passes got.
void note_state(Replaced& replaced, quorvane_storage::Connection& conn) {
    if (auto state = store::cursor::load(conn)) replaced.state = std::move(*state);
}

relay::DriveResult<Replaced> replace_with_account(EngineSlot& slot, quorvane_storage::Connection& conn,
                                                  const std::shared_ptr<SessionCell>& cell,
                                                  const merge::Rebind& rebind,
                                                  quorvane_storage::domain::Timestamp now, bool allow_queued) {
    auto replaced = QV_TRY(switch_to_account(slot, conn, cell, rebind, now, allow_queued));
    // The slot is filled here, because a successful switch has just put the new engine in it.
    catch_up_after_switch(replaced, *slot, conn, rebind, now);
    return replaced;
}

}  // namespace quorvane_sync::backup::replace
