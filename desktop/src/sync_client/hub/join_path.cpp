/*
 * Keeps a notebook's rows in a join stash beside it, joins them back through the sync engine, and
 * clears the stash away afterwards. `stash_rows` writes the stash, and `fold_pending` joins it a
 * window at a time, rebuilding it once from the notebook if it does not read. `forget_folding`
 * folds it while an account is forgotten, and the functions at the end drop a stash that has no
 * store to go into. Connections are lent through `lend_reader` and `lend_writer`, which note the
 * lock rank while the body runs. After a successful join, a stash that cannot be deleted is logged
 * and does not fail the call.
 */
#include "sync_client/hub/join_path.hpp"

#include <mutex>
#include <quorvane_storage/categories.hpp>
#include <quorvane_storage/repository.hpp>
#include <quorvane_sync/sync.hpp>

#include "diag/log.hpp"
#include "error/conversions.hpp"
#include "state/notebook_state.hpp"
#include "sync/drive_errors.hpp"
#include "sync/lock_rank.hpp"

namespace quorvane::sync_client::join_path {

namespace cursor = quorvane_sync::store::cursor;

namespace {

void warn_io(diag::Word event, const std::error_code& e) {
    diag::warn("sync", event, {{"error", diag::Value::error("the join stash: " + e.message())}});
}

// No tables, or tables without a cursor: nothing to replay into.
bool no_store(const cursor::Probe& probe) {
    return probe.is<cursor::Probe::NoTables>() || probe.is<cursor::Probe::NoIdentity>();
}

}  // namespace

bool installed_on(quorvane_storage::Connection& conn) {
    auto probe = cursor::probe(conn);
    // A probe that fails counts as installed, so `drop_stale` and `drop_own_stale` leave the stash
    // alone when the store's state is not known.
    return !probe || !no_store(*probe);
}

bool installed_here(state::NotebookState& notebook) {
    return notebook.with_reader([](state::Connection& conn) { return installed_on(conn); });
}

quorvane_support::Result<Rows, error::BridgeError> rows(quorvane_storage::Connection& conn, Timestamp now) {
    std::size_t count = 0;
    {
        // Only the sizes outlive this block: both lists are freed before the stash rows are built.
        auto entries = quorvane_storage::repository::all_without_vectors(conn);
        if (!entries) return quorvane_support::fail(error::from_storage(entries.error()));
        auto categories = quorvane_storage::categories::all_with_order(conn);
        if (!categories) return quorvane_support::fail(error::from_storage(categories.error()));
        count = entries->size() + categories->size();
    }
    auto held = quorvane_sync::migrate::join_stash_as_held(conn, {}, now);
    if (!held) return quorvane_support::fail(error::BridgeError::sync(held.error().message()));
    auto probe = cursor::probe(conn);
    // With no store, each note and category must have its row: 40 notes and 3 categories need 43,
    // and 42 is refused rather than saved short. With a store, or when the probe fails, the counts
    // are not compared.
    if (probe && no_store(*probe) && held->size() != count)
        return quorvane_support::fail(error::BridgeError::sync(kRowsMissing));
    return std::move(*held);
}

sync::join_stash::LendReader lend_reader(state::NotebookState& notebook) {
    // The notebook is captured by reference, so it must outlive the callable.
    return [&notebook](const sync::join_stash::ReaderBody& work) {
        return notebook.with_reader([&](state::Connection& reader) {
            sync::lock_rank::Held held_reader(sync::lock_rank::Rank::NotebookReader);
            return work(reader);
        });
    };
}

// Reads the rows under one lent reader, writes them out with further lends, then takes out what
// was deleted in the meantime. Each failure is answered as a BridgeError that begins "saving the
// join stash: ".
quorvane_support::Result<void, error::BridgeError> stash_rows(state::NotebookState& notebook, const JoinStash& stash,
                                                              Timestamp now) {
    namespace windows = sync::join_stash;
    const auto saving = [](const std::string& cause) {
        return error::BridgeError::sync("saving the join stash: " + cause);
    };
    const auto lend = lend_reader(notebook);
    windows::StoreRows held;
    auto read = lend([&](state::Connection& reader) -> windows::SyncResult<void> {
        held = QV_TRY(windows::store_rows(reader, now));
        return {};
    });
    if (!read) return quorvane_support::fail(saving(read.error().message()));
    if (held.corrupt) {
        // A row that does not read: the whole road answers as it always did.
        auto whole = notebook.with_reader([&](state::Connection& reader) {
            // This path does not go through `lend`, whose body answers a different result type, so
            // the rank is noted here by hand.
            sync::lock_rank::Held held_reader(sync::lock_rank::Rank::NotebookReader);
            return rows(reader, now);
        });
        if (!whole) return quorvane_support::fail(saving(whole.error().display()));
        if (auto saved = stash.save(*whole); !saved) return quorvane_support::fail(saving(saved.error().message()));
        return {};
    }
    auto written = windows::write_held(stash, held, lend);
    if (!written) return quorvane_support::fail(saving(written.error().message()));
    // The reader was given back after the first read, so a row may have been deleted since. Left
    // in the stash, it would return to the notebook with the join.
    if (auto dropped = windows::drop_deleted_since(stash, *written, lend); !dropped) {
        // A stash that may still hold a deleted row is not left to seed it.
        (void)stash.remove();
        return quorvane_support::fail(saving(dropped.error().message()));
    }
    return {};
}

namespace {

// `join_once`, telling besides whether the stash failed to read as a stash.
quorvane_support::Result<quorvane_sync::migrate::ReplayReport, DriveFailure> join_reading(
    const JoinStash& stash, const quorvane_sync::migrate::LendWriter& lend, const sync::join_stash::LendReader& read,
    quorvane_sync::migrate::JoinArgs args, Timestamp now, bool& unreadable) {
    namespace migrate = quorvane_sync::migrate;
    // Why the stash could not be brought up to date, answered as its own.
    std::optional<std::string> unheld;
    // The join calls this to get its windows and can only be answered with a SyncError, so the
    // stash's own error is kept in `unheld` for after the join.
    const migrate::HoldSeeds hold = [&]() -> quorvane_sync::SyncResult<migrate::SeedWindows> {
        auto held = sync::join_stash::held_windows(stash, read, now);
        if (!held) {
            unheld = held.error().text();
            // Only a stash that does not read as one sets this. One that failed for another
            // reason, such as an I/O error, is not rebuilt by `fold_pending`.
            unreadable = held.error().stash && held.error().stash->kind == StashError::Kind::Unreadable;
            // The corrupt error made here only stops the join; `unheld` is what the caller gets to
            // see.
            return quorvane_support::fail(held.error().sync ? *held.error().sync
                                                            : quorvane_sync::SyncError::corrupt(*unheld));
        }
        return std::move(*held);
    };
    // Replaces whatever budget the caller set.
    args.pass_budget = kReadToTheEndPasses;
    // Every replayed note is written again, so the log grows fast: a longer
    // rest after each slice lets the background checkpoint keep up, where a
    // commit past the writer's mark may have to copy the log back itself.
    migrate::SliceLimits limits;
    limits.rest_share = 0.5;
    auto joined = migrate::join_reconcile_sliced(lend, read, hold, args, now, limits);
    if (!joined && unheld) return quorvane_support::fail(join_failure(error::BridgeError::sync(*unheld)));
    if (!joined) return quorvane_support::fail(classify(joined.error()));
    // Removed only once the join has succeeded: after a failure, or a stop before this line, the
    // stash is still there to be joined again.
    if (auto gone = stash.remove(); !gone) warn_io("finished_joins_stash_stays_for_now", gone.error());
    return joined->replay;
}

}  // namespace

quorvane_support::Result<quorvane_sync::migrate::ReplayReport, DriveFailure> join_once(
    const JoinStash& stash, const quorvane_sync::migrate::LendWriter& lend, const sync::join_stash::LendReader& read,
    quorvane_sync::migrate::JoinArgs args, Timestamp now) {
    bool unreadable = false;
    // The flag is dropped here. `fold_pending` uses this for its second try, so a rebuilt stash
    // that still does not read fails the call instead of being rebuilt again.
    return join_reading(stash, lend, read, std::move(args), now, unreadable);
}

quorvane_support::Result<bool, DriveFailure> fold_pending(const JoinStash& stash,
                                                          const quorvane_sync::migrate::LendWriter& lend,
                                                          const sync::join_stash::LendReader& read,
                                                          quorvane_sync::migrate::JoinArgs args, Timestamp now) {
    // False means there was nothing to fold; true means a stash was joined.
    if (!stash.is_pending()) return false;
    // A stash that reads is never decoded whole here: the join reads it a
    // window at a time, and fails before anything is pulled when it does not
    // read as a stash.
    bool unreadable = false;
    // `args` is copied here, because the second try below needs it again.
    auto joined = join_reading(stash, lend, read, args, now, unreadable);
    if (!joined && unreadable) {
        // Its bytes kept as a copy, it is rebuilt from the notebook's rows,
        // read on the writer while files() is held, then joined.
        std::optional<std::string> unbuilt;
        // The body answers success even when the rebuild fails and leaves the reason in `unbuilt`,
        // so an error in `lent` speaks of the lending itself.
        auto lent = lend([&](quorvane_sync::engine::Engine&, state::Connection& writer)
                             -> quorvane_sync::SyncResult<void> {
            auto rebuilt = stash.set_aside_and_rebuild([&]() -> quorvane_support::Result<Rows, std::string> {
                auto got = rows(writer, now);
                if (!got) return quorvane_support::fail(got.error().display());
                return std::move(*got);
            });
            if (!rebuilt) unbuilt = rebuilt.error().text();
            return {};
        });
        if (!lent)
            return quorvane_support::fail(join_failure(sync::from_drive(quorvane_sync::relay::DriveError(lent.error()))));
        if (unbuilt) return quorvane_support::fail(join_failure(error::BridgeError::sync(*unbuilt)));
        joined = join_once(stash, lend, read, std::move(args), now);
    }
    if (!joined) return quorvane_support::fail(std::move(joined).error());
    return true;
}

// Each call looks at the slot afresh, since the engine may have gone between two slices. An empty
// slot answers NotInstalled, and the body, which needs an engine, is not run.
quorvane_sync::migrate::LendWriter lend_writer(state::NotebookState& notebook) {
    return [&notebook](const quorvane_sync::migrate::SliceBody& body) {
        return notebook.with_engine_slot(
            [&](sync::EngineSlot& slot, state::Connection& writer) -> quorvane_sync::SyncResult<void> {
                sync::lock_rank::Held held_writer(sync::lock_rank::Rank::NotebookWriter);
                auto* engine = slot ? &*slot : nullptr;
                if (!engine)
                    return quorvane_support::fail(quorvane_sync::SyncError(quorvane_sync::SyncError::NotInstalled{}));
                return body(*engine, writer);
            });
    };
}

quorvane_support::Result<std::optional<state::JoinHold>, error::BridgeError> hold_if_waiting(
    state::NotebookState& notebook) {
    // An empty optional is success with nothing waiting; a hold that is refused comes back as the
    // busy error instead.
    if (!JoinStash::beside(notebook.path()).waits()) return std::optional<state::JoinHold>();
    auto hold = notebook.hold_join(notebook.door()->closings.load());
    if (!hold) return quorvane_support::fail(error::BridgeError::busy("this device is signing out or being emptied"));
    return std::optional<state::JoinHold>(std::move(*hold));
}

// Joins one copy of a stash that was set aside as unreadable and can be read now, on the engine
// and connection the caller passes in. No engine, or no such copy, is success with nothing done.
quorvane_support::Result<void, error::BridgeError> copy_under_slot(const std::filesystem::path& notebook,
                                                                   sync::EngineSlot& slot,
                                                                   quorvane_storage::Connection& conn,
                                                                   quorvane_sync::migrate::JoinArgs args,
                                                                   Timestamp now) {
    auto* engine = slot ? &*slot : nullptr;
    if (!engine) return {};
    const JoinStash stash = JoinStash::beside(notebook);
    auto copy = stash.readable_unreadable();
    if (!copy) return {};
    args.stash = copy->second;
    args.pass_budget = kReadToTheEndPasses;
    auto joined = quorvane_sync::migrate::join_reconcile(*engine, conn, args, now);
    if (!joined) return quorvane_support::fail(sync::from_drive(joined.error()));
    // Deletes only the copy just joined, and only after the join. If that fails, the copy stays
    // and a later call can join it again.
    if (auto gone = stash.delete_unreadable(copy->first); !gone) warn_io("folded_copy_stays_for_now", gone.error());
    return {};
}

// Three answers: the device's id, "none" when there is no store, and nothing when the probe fails
// or finds another state. Callers must not read the last as "none".
std::optional<std::string> installed_id_on(quorvane_storage::Connection& conn) {
    auto probe = cursor::probe(conn);
    if (!probe) return std::nullopt;
    if (no_store(*probe)) return std::string("none");
    if (const auto* installed = probe->get_if<cursor::Probe::Installed>()) return installed->state.device.text();
    return std::nullopt;
}

// The order matters: copies set aside are settled, a pending stash is rebuilt, and only then is
// the account forgotten with the stash's rows folded in. Each failure up to the load returns with
// nothing forgotten.
quorvane_support::Result<Forgotten, error::BridgeError> forget_folding(state::NotebookState& notebook,
                                                                       sync::EngineSlot& slot,
                                                                       quorvane_storage::Connection& conn,
                                                                       std::string_view account, Timestamp now) {
    using error::BridgeError;
    using quorvane_support::fail;
    const JoinStash stash = JoinStash::beside(notebook.path());
    if (auto settled = stash.recover_aside(installed_id_on(conn)); !settled)
        return fail(BridgeError::sync("settling a stash set aside: " + settled.error().message()));
    const bool pending = stash.is_pending();
    // Lives until the function returns, so one hold spans the rebuild, the forgetting and the
    // removal of the stash.
    const std::optional<state::JoinHold> hold =
        pending ? notebook.hold_join(notebook.door()->closings.load()) : std::optional<state::JoinHold>();
    if (pending) {
        if (!hold) return fail(BridgeError::sync(kRemovalHolds));
        // Builds the stash anew from the rows `conn` holds now, so what is loaded below is not
        // older than the notebook.
        auto rebuilt = stash.set_aside_and_rebuild([&]() -> quorvane_support::Result<Rows, std::string> {
            auto got = rows(conn, now);
            if (!got) return fail(got.error().display());
            return std::move(*got);
        });
        if (!rebuilt) return fail(BridgeError::sync(rebuilt.error().text()));
    }
    auto loaded = stash.load();
    if (!loaded) return fail(BridgeError::sync(loaded.error().text()));
    // Moving the rows out leaves the optional itself engaged, so `*loaded` still tells further
    // down whether there was a stash to remove.
    const Rows given = *loaded ? std::move(**loaded) : Rows{};
    auto report = state::forget_folding_on(slot, conn, account, given);
    if (!report) return fail(BridgeError::sync(report.error().message()));
    // When the account was not forgotten, the stash and the copies stay for another try.
    if (report->forgotten) {
        if (*loaded) {
            if (auto gone = stash.remove(); !gone) warn_io("forgotten_accounts_stash_stays_for_now", gone.error());
        }
        if (auto gone = stash.delete_asides(); !gone) warn_io("forgotten_account_copies_stay", gone.error());
    }
    const auto& fold = report->fold;
    // The second value is true only if the fold changed something: a stash of 5 rows with 0 added
    // and 0 updated gives false.
    return Forgotten{report->forgotten, report->folded && !given.empty() && fold.added + fold.updated > 0};
}

quorvane_support::Result<std::size_t, StashError> waiting_here(state::NotebookState& notebook,
                                                               quorvane_storage::Connection& conn) {
    auto probe = cursor::probe(conn);
    // Without a store the answer is 0 even if a stash lies there. A failed probe does not stop the
    // count.
    if (probe && no_store(*probe)) return std::size_t{0};
    return JoinStash::beside(notebook.path()).waiting(conn);
}

// Deletes a pending stash only when no join is counted at the door, no store is installed and the
// stash reads. Otherwise it is left in place or moved aside as a copy.
quorvane_support::Result<void, std::error_code> drop_stale(state::NotebookState& notebook) {
    const JoinStash stash = JoinStash::beside(notebook.path());
    if (!stash.is_pending()) return {};
    std::size_t joins = 0;
    {
        // The mutex is held just for reading the count and is released before the notebook or the
        // stash is touched.
        std::lock_guard lock(notebook.door()->mutex);
        joins = notebook.door()->joins;
    }
    if (joins > 0) return {};
    if (installed_here(notebook)) return {};  // the next sync pass consumes it
    // Rows this version cannot read may be rows the notebook no longer holds:
    // they are kept as a copy, never deleted.
    auto kept = stash.keep_if_unreadable();
    if (!kept) {
        // Only an I/O error is reported; after another kind the stash stays where it is and the
        // call succeeds.
        if (kept.error().kind == StashError::Kind::Io) return quorvane_support::fail(kept.error().io);
        return {};
    }
    // Nothing is left in the stash's place, so there is nothing to remove.
    if (*kept == sync::join_stash::StashPlace::MovedAside) return {};
    return stash.remove();
}

// Checks neither for running joins nor whether the stash reads, as `drop_stale` does: without a
// store the stash is deleted outright. It fits only where no other join needs that stash.
void drop_own_stale(state::NotebookState& notebook) {
    if (installed_here(notebook)) return;
    if (auto gone = JoinStash::beside(notebook.path()).remove(); !gone)
        warn_io("stale_join_stash_stays_for_now", gone.error());
}

void repair_at_launch(state::NotebookState& notebook) {
    // A failure is logged and not passed on, so it does not stop the launch.
    if (auto dropped = drop_stale(notebook); !dropped)
        warn_io("stale_join_stash_outlives_this_launch", dropped.error());
}

void forget_stash(state::NotebookState& notebook) { sync::join_stash::forget_all(notebook.path()); }

}  // namespace quorvane::sync_client::join_path
