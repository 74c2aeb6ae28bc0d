// state/ holds the open notebook's shared state: this, its connections, its door and its folder error.
//
// The open notebook: the file "quorvane.db", its writer and reader
// connections, the sync engine slot and the door. While the application runs
// it is the only way any code reaches the notebook database.
//
// Locks, in the order they may be held together: `inner` (writer and engine
// slot), then `reader`, then `refused`. The read path never holds `inner` and
// `reader` at once; the door's own mutex is never held with any of them.
// Work functions run on the calling thread inside the lock; the locks are not
// re-entrant.
//
// A long sync step may lend `inner` between its slices (the engine's writer
// lend, armed here): while lent, only the note and category writes
// (write_one_way) and reads that fall back to the writer come in; every other
// holder waits until the step takes `inner` back, so the engine the step runs
// on is never replaced under it.
//
// What the disk answers is acted on as it comes (see disk_faults.hpp), by
// whoever holds `inner` next with nothing lent, before and after its work:
// - a damaged file (any statement's answer, on any connection) closes the
//   notebook while running: at once no statement runs on the file any more,
//   every road refuses in words, and the closed hook lets the page know;
// - an I/O error on a commit or its sync reopens the notebook, so that what
//   the page reads is what the disk holds, what the next start reads; a
//   failed answer then says whether its change is kept. A notebook that
//   cannot be opened again is closed as a damaged one is.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>

#include <quorvane_storage/deferred_log_sync.hpp>
#include <quorvane_storage/disk_faults.hpp>
#include <quorvane_storage/log_apart.hpp>
#include <quorvane_storage/page_check.hpp>
#include <quorvane_storage/sqlite.hpp>
#include <quorvane_storage/write.hpp>
#include <quorvane_sync/backup.hpp>

#include "error/bridge_error.hpp"
#include "quorvane_support/result.hpp"
#include "state/connections.hpp"
#include "state/door.hpp"
#include "sync/notebook_engine.hpp"

namespace quorvane::state {

// What the notebook knows of its sync engine: the first three are the refusal
// reasons recorded at open (ResumeRefused's values), then readable, the probe
// failed, the tables are damaged. The values are the ones tools print.
enum class SyncStanding : std::uint8_t {
    RefusedNoteRow = 0,
    RefusedCategoryRow = 1,
    RefusedUnreadable = 2,
    Readable = 3,
    ProbeFailed = 4,
    Damaged = 5,
};

// What installing an engine needs of the sync engine, supplied by the caller
// (IdentityInstaller, under a given device identity). The sync tables come
// from the sync store itself.
class EngineInstaller {
public:
    virtual ~EngineInstaller() = default;
    virtual sync::EngineResult<sync::EngineSlot> install_with(Connection& writer,
                                                            std::shared_ptr<sync::SessionCell> session) = 0;
};

class NotebookState {
public:
    // Opens (creating when missing) the notebook at `path`.
    static BridgeResult<std::unique_ptr<NotebookState>> open(std::filesystem::path path);

    NotebookState(const NotebookState&) = delete;
    NotebookState& operator=(const NotebookState&) = delete;
    ~NotebookState();

    const std::filesystem::path& path() const noexcept { return path_; }
    const std::shared_ptr<InFlight>& door() const noexcept { return door_; }
    const std::shared_ptr<sync::SessionCell>& session() const noexcept { return session_; }

    // Reads on the reader inside one "BEGIN DEFERRED" transaction, or on the
    // writer (no transaction) when there is no reader or it cannot begin.
    template <class Work>
    auto with_reader(Work&& work) -> std::invoke_result_t<Work, Connection&>;
    // The question pipeline's borrow: the same road as with_reader.
    void lease(const std::function<void(Connection&)>& work);
    std::atomic<std::uint64_t>& generation() noexcept { return generation_; }

    template <class Work>
    auto with_conn(Work&& work) -> std::invoke_result_t<Work, Connection&>;
    template <class Work>
    auto with_engine_slot(Work&& work) -> std::invoke_result_t<Work, sync::EngineSlot&, Connection&>;
    // The road of every note and category write: like with_engine_slot, but
    // without an engine an owed direct-writes marker is stamped first. A
    // write that succeeded on an engine queued its ops: once `inner` is
    // released the installed wake runs, so sync sends them without waiting
    // for whoever made the write to ask.
    template <class Work>
    auto write_one_way(Work&& work) -> std::invoke_result_t<Work, sync::EngineSlot&, Connection&>;
    // The wake after a write that queued ops (the drive loop's nudge, set
    // up above this folder); it takes no lock of this state.
    void install_ops_queued(std::function<void()> wake);
    // Whether the last write that queued ops went by the road, which woke
    // sync for it; taking the answer clears it, so one road write excuses
    // one "something changed" from a second nudge.
    bool take_road_wake() noexcept { return road_woke_.exchange(false); }
    // A write that queued ops off the road (an import): the next "something
    // changed" is the only wake it gets.
    void queued_off_road() noexcept { road_woke_.store(false); }
    // Runs only when an engine is installed.
    template <class Work>
    auto with_sync_drive(Work&& work) -> std::optional<std::invoke_result_t<Work, quorvane_sync::engine::Engine&, Connection&>>;
    // Stamps an owed direct-writes marker; for writers that hold `inner`
    // themselves (the trash commands through write_one_way do it already).
    void stamp_if_owed(const sync::EngineSlot& slot);
    // The writer lend an engine is armed with: runs `work` with `inner` lent
    // (see the top of this file); the caller holds `inner`.
    void lend_inner(const std::function<void()>& work);

    // Why the notebook was closed while running (damage met, or a reopen
    // after a disk error that failed); none while it is open.
    std::optional<BridgeError> closed_while_running();
    // Called once, when the notebook closes while running, with why; it
    // must take no lock of this state.
    void install_on_closed(std::function<void(const BridgeError&)> closed);

    SyncStanding sync_standing();
    // The refusal answered by the last attempt to resume the sync engine
    // (none when it resumed or there are no sync tables); the drive loop
    // reads it and, after trying again, replaces it.
    std::optional<ResumeRefused> engine_refusal();
    void replace_engine_refusal(std::optional<ResumeRefused> refusal);
    // Installs the sync tables and an engine into an empty slot; the caller
    // holds `inner` (through with_engine_slot).
    BridgeResult<void> install_on_slot(sync::EngineSlot& slot, Connection& writer, EngineInstaller& installer);
    bool direct_writes_owed() const;
    // Clears the flag kept while the direct-writes marker could not be made.
    void clear_direct_writes_flag() noexcept { mark_owed_.store(false); }

    // The door.
    BridgeResult<WriteInFlight> write_if_open() { return state::write_if_open(door_); }
    WriteInFlight write_in_flight() { return state::write_in_flight(door_); }
    BridgeResult<Door> close_door() { return state::close_door(door_); }
    BridgeResult<std::optional<Door>> close_door_unless_joining() { return state::close_door_unless_joining(door_); }
    std::optional<JoinHold> hold_join(std::uint64_t expected_closings) { return state::hold_join(door_, expected_closings); }
    bool writes_landed_within(std::chrono::nanoseconds timeout) { return state::writes_landed_within(*door_, timeout); }

    // True when the writer no longer names a database file (a wipe failed
    // after the writer went to memory).
    bool is_stranded();
    // At exit: the reader closes, the writer checkpoints the log into the
    // file and truncates it, then closes, so no log of a large write stays
    // behind. Whatever runs later meets a database without tables and fails.
    void close_at_exit();
    // Empties the notebook: closes both connections, removes the file and its
    // side files and opens a fresh notebook in its place.
    BridgeResult<void> wipe_behind();
    // The frame of the whole-notebook operations of the sync layer (merge
    // into an account, replace with it, remove notes behind): both locks held,
    // the generation raised, the work given the slot and the writer.
    template <class Work>
    auto replacing_whole(Work&& work) -> std::invoke_result_t<Work, sync::EngineSlot&, Connection&>;

    // The whole-notebook operations of the sync layer, on this notebook's own
    // slot (state/whole_notebook.cpp): starting the backup over under the
    // writer lock, the other three in the replacing_whole frame (the merge's
    // and the replacement's catch-up drives after it, on the writer alone,
    // lending it between their passes). Callers go
    // through these and never reach the slot themselves; the slot then holds
    // what each operation leaves: no engine after a start over or a removal,
    // the new engine after a merge or a replacement, the old one after a
    // refusal or failure.
    quorvane_support::Result<quorvane_sync::backup::start_over::StartOverReport, quorvane_sync::SyncError>
    start_backup_over();
    quorvane_sync::relay::DriveResult<quorvane_sync::backup::merge::MergeReport> merge_into_account(
        const quorvane_sync::backup::merge::Rebind& rebind, std::span<const quorvane_sync::migrate::SeedRecord> rows,
        quorvane_storage::domain::Timestamp now);
    quorvane_sync::relay::DriveResult<quorvane_sync::backup::replace::Replaced> replace_with_account(
        const quorvane_sync::backup::merge::Rebind& rebind, quorvane_storage::domain::Timestamp now, bool allow_queued);
    quorvane_support::Result<quorvane_sync::backup::remove::RemoveReport, quorvane_sync::SyncError> remove_notes_behind();
    // A merge's import left unfinished (a crash between its slices), finished
    // in slices on the writer; whether one was found. Nothing drives before.
    quorvane_support::Result<bool, quorvane_sync::SyncError> finish_merge_import();

private:
    struct Inner {
        Connection conn;
        sync::EngineSlot engine;
    };

    NotebookState(std::filesystem::path path, Inner inner, std::optional<Connection> reader,
                  std::shared_ptr<sync::SessionCell> session, std::optional<ResumeRefused> refused,
                  bool mark_owed);

    // Takes `inner`; a writer left inside a transaction by a failed holder is
    // rolled back (and logged) first.
    std::unique_lock<std::mutex> lock_inner();
    // Takes `inner` also while it is lent (see the top of this file).
    std::unique_lock<std::mutex> lock_inner_borrowing();
    // Until no borrower waits for `inner`, at most 50 ms.
    void wait_for_borrowers();
    // A note or category write (`write_one_way`) made while a step has lent
    // the writer (a join's or a seed's slices, the passes) commits without
    // syncing the log, and syncs it once it has given the writer back, before
    // its caller hears of it: it is on disk when it returns, as at any other
    // time, while the step that lent the writer goes on instead of waiting on
    // that sync, which also writes out the frames the step's last slice left
    // unsynced. A sync that fails then fails the write's answer (it stands
    // committed but may not be on the disk), and the notebook is read again
    // from the disk once the step has the writer back and ends. Any other
    // write is left as it is.
    class LentWriteSync {
    public:
        LentWriteSync(NotebookState& state, std::unique_lock<std::mutex>& lock);
        LentWriteSync(const LentWriteSync&) = delete;
        LentWriteSync& operator=(const LentWriteSync&) = delete;
        ~LentWriteSync();

        // Gives the writer back and syncs the log when the write committed
        // anything: the words for the write's answer when that sync failed
        // (the write stands in the notebook, but may not be on the disk).
        // Idempotent; the destructor calls it when nobody did.
        std::optional<std::string> finish();

    private:
        NotebookState& state_;
        std::unique_lock<std::mutex>& lock_;
        std::optional<quorvane_storage::LogApart> log_;
        std::optional<quorvane_storage::DeferredLogSync> deferred_;
        std::int64_t changes_ = 0;
    };
    // The engine's writer lend, on the slot's engine when it has none yet.
    void arm_lend(sync::EngineSlot& slot);

    // A holder's work under `inner` (and `reader` too when `reader_held`),
    // with the disk's answers acted on before and after it (see the top of
    // this file); a failed answer whose work met the fault says what became
    // of its change. Refused at once, in words, once the notebook is closed.
    template <class Run>
    auto watched(Run&& run, bool reader_held = false) -> std::invoke_result_t<Run>;
    // Acts on the faults met since the last look; under `inner`. `failed`:
    // the answer of the work that met them failed. The words for that
    // answer, when something was done.
    std::optional<std::string> settle_faults(bool failed, bool reader_held);
    // Closes the notebook while running (see the top of this file): from
    // now on every road refuses; the connections leave the file with the
    // next holder of `inner` that has nothing lent. Any thread, no lock.
    void close_while_running(BridgeError why);
    // Closes it when damage was met since the last look; whether it did.
    bool close_if_damaged();
    // After a read on the reader, with `reader` held: closes the notebook
    // when the read met damage, the words for its answer then.
    std::optional<std::string> reader_met_damage();
    // Every connection of the file closed, the writer left on a database in
    // memory that runs no statement; under `inner` with nothing lent.
    void leave_file(bool reader_held);
    // Opens the notebook again from the disk; under `inner` with nothing
    // lent. Words for the answer of the work that met the error.
    std::string reopen_from_disk(bool failed, bool reader_held);
    BridgeError closed_refusal();
    // After a wipe failed with the writer gone from the file: opens what the
    // path holds, or closes the notebook; words for the wipe's answer. Under
    // both locks.
    std::string open_again_after_failed_wipe(bool keep_journal);
    // Takes `reader`; an open transaction left on it is rolled back first.
    std::unique_lock<std::mutex> lock_reader();
    // Runs the installed wake, if any.
    void ops_queued();

    std::filesystem::path path_;
    std::shared_ptr<InFlight> door_;
    std::mutex reader_mutex_;
    std::optional<Connection> reader_;
    std::mutex inner_mutex_;
    std::condition_variable inner_back_;
    bool inner_lent_ = false;              // under inner_mutex_
    bool whole_held_ = false;              // under inner_mutex_: both locks held, nothing lent
    std::atomic<int> borrowers_waiting_{0};
    std::mutex borrowers_mutex_;           // with `borrowers_gone_`: the count fell to nothing
    std::condition_variable borrowers_gone_;
    Inner inner_;
    // The writer's checkpoints, under `inner` like the writer; declared after
    // it, so it stops first.
    std::unique_ptr<quorvane_storage::Checkpointer> checkpointer_;
    // The page check run beside the writer (none when the pages were checked
    // before the notebook opened); it holds the writer's commit hook, so it
    // ends before the writer closes or is replaced.
    std::unique_ptr<quorvane_storage::PageCheck> page_check_;
    std::shared_ptr<sync::SessionCell> session_;
    std::mutex refused_mutex_;
    std::optional<ResumeRefused> refused_;
    std::atomic<std::uint64_t> generation_{0};
    std::atomic<bool> mark_owed_;
    std::mutex ops_queued_mutex_;
    std::shared_ptr<std::function<void()>> ops_queued_;
    std::atomic<bool> road_woke_{false};
    // The file the connections name, as the fault counts know it.
    std::string file_;
    std::mutex faults_mutex_;                     // with the four below
    quorvane_storage::disk_faults::Counts faults_seen_;
    std::optional<BridgeError> closed_why_;
    bool left_file_ = false;                      // under inner too: the connections are gone
    std::function<void(const BridgeError&)> on_closed_;
    std::atomic<std::uint64_t> fault_moves_seen_{0};
    bool reopen_owed_ = false;                    // under inner: a disk error met while the writer was lent
    std::atomic<bool> closed_{false};
};

namespace detail {
template <class R>
struct IsBridgeResult : std::false_type {};
template <class T>
struct IsBridgeResult<quorvane_support::Result<T, BridgeError>> : std::true_type {};
template <class R>
bool answered_failure(const R& result) {
    if constexpr (std::is_constructible_v<bool, const R&>) {
        return !static_cast<bool>(result);
    } else {
        return false;
    }
}
}  // namespace detail

// ---------------------------------------------------------------------------

template <class Work>
auto NotebookState::with_reader(Work&& work) -> std::invoke_result_t<Work, Connection&> {
    using R = std::invoke_result_t<Work, Connection&>;
    if constexpr (detail::IsBridgeResult<R>::value) {
        if (closed_.load()) return quorvane_support::fail(closed_refusal());
    }
    {
        // Damage the reader meets is acted on by the next holder of `inner`:
        // the reader is not used again meanwhile.
        auto lock = lock_reader();
        if (reader_ && !closed_.load() && reader_->execute_batch("BEGIN DEFERRED")) {
            quorvane_storage::RollbackGuard guard(*reader_);
            if constexpr (std::is_void_v<R>) {
                work(*reader_);
                (void)reader_->execute_batch("COMMIT");
                (void)reader_met_damage();
                return;
            } else {
                R result = work(*reader_);
                (void)reader_->execute_batch("COMMIT");
                if (auto words = reader_met_damage()) {
                    if constexpr (detail::IsBridgeResult<R>::value) {
                        if (!result) return quorvane_support::fail(BridgeError::storage(result.error().text() + *words));
                    }
                }
                return result;
            }
        }
    }
    auto lock = lock_inner_borrowing();
    return watched([&]() -> R { return work(inner_.conn); });
}

template <class Work>
auto NotebookState::with_conn(Work&& work) -> std::invoke_result_t<Work, Connection&> {
    auto lock = lock_inner_borrowing();
    return watched([&]() -> decltype(auto) { return work(inner_.conn); });
}

template <class Work>
auto NotebookState::with_engine_slot(Work&& work) -> std::invoke_result_t<Work, sync::EngineSlot&, Connection&> {
    auto lock = lock_inner();
    return watched([&]() -> decltype(auto) {
        arm_lend(inner_.engine);
        return work(inner_.engine, inner_.conn);
    });
}

template <class Work>
auto NotebookState::write_one_way(Work&& work) -> std::invoke_result_t<Work, sync::EngineSlot&, Connection&> {
    using R = std::invoke_result_t<Work, sync::EngineSlot&, Connection&>;
    bool on_engine = false;
    auto write = [&]() -> R {
        auto lock = lock_inner_borrowing();
        LentWriteSync synced(*this, lock);
        auto written = [&]() -> R {
            stamp_if_owed(inner_.engine);
            on_engine = static_cast<bool>(inner_.engine);
            return work(inner_.engine, inner_.conn);
        };
        if constexpr (std::is_void_v<R>) {
            watched(written);
            (void)synced.finish();
        } else {
            R result = watched(written);
            auto unsynced = synced.finish();
            if constexpr (detail::IsBridgeResult<R>::value) {
                if (unsynced && result) return quorvane_support::fail(BridgeError::storage(std::move(*unsynced)));
            }
            return result;
        }
    };
    if constexpr (std::is_void_v<R>) {
        write();
        if (on_engine) ops_queued();
    } else {
        R result = write();
        if (on_engine && static_cast<bool>(result)) ops_queued();
        return result;
    }
}

template <class Work>
auto NotebookState::with_sync_drive(Work&& work)
    -> std::optional<std::invoke_result_t<Work, quorvane_sync::engine::Engine&, Connection&>> {
    auto lock = lock_inner();
    using R = std::optional<std::invoke_result_t<Work, quorvane_sync::engine::Engine&, Connection&>>;
    return watched([&]() -> R {
        if (!inner_.engine) return std::nullopt;
        arm_lend(inner_.engine);
        return work(*inner_.engine, inner_.conn);
    });
}

template <class Work>
auto NotebookState::replacing_whole(Work&& work) -> std::invoke_result_t<Work, sync::EngineSlot&, Connection&> {
    auto inner = lock_inner();
    auto reader = lock_reader();
    generation_.fetch_add(1);
    // The reader is held too: a step inside must not lend the writer.
    whole_held_ = true;
    struct Unmark {
        bool& whole;
        ~Unmark() { whole = false; }
    } unmark{whole_held_};
    return watched([&]() -> decltype(auto) { return work(inner_.engine, inner_.conn); }, true);
}

template <class Run>
auto NotebookState::watched(Run&& run, bool reader_held) -> std::invoke_result_t<Run> {
    using R = std::invoke_result_t<Run>;
    namespace faults = quorvane_storage::disk_faults;
    if (faults::moves() != fault_moves_seen_.load() || reopen_owed_ || (closed_.load() && !left_file_))
        (void)settle_faults(false, reader_held);
    if constexpr (detail::IsBridgeResult<R>::value) {
        if (closed_.load()) return quorvane_support::fail(closed_refusal());
    }
    const std::uint64_t before = faults::moves();
    if constexpr (std::is_void_v<R>) {
        run();
        if (faults::moves() != before) (void)settle_faults(false, reader_held);
    } else {
        R result = run();
        if (faults::moves() != before) {
            auto words = settle_faults(detail::answered_failure(result), reader_held);
            if constexpr (detail::IsBridgeResult<R>::value) {
                if (words && !result) return quorvane_support::fail(BridgeError::storage(result.error().text() + *words));
            }
        }
        return result;
    }
}

// The account removal's fold for a caller that holds the engine slot lock
// itself (state/whole_notebook.cpp): the slot is emptied when the binding
// was forgotten.
quorvane_support::Result<quorvane_sync::backup::remove::ForgetReport, quorvane_sync::SyncError> forget_folding_on(
    sync::EngineSlot& slot, Connection& conn, std::string_view account,
    std::span<const quorvane_sync::migrate::SeedRecord> rows);

}  // namespace quorvane::state
