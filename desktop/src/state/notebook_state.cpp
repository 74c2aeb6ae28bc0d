#include "state/notebook_state.hpp"

#include <chrono>
#include <mutex>
#include <set>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sqlite3.h>

#include <quorvane_storage/checkpointer.hpp>
#include <quorvane_storage/content_digest.hpp>
#include <quorvane_storage/repository.hpp>
#include <quorvane_storage/file_shape.hpp>
#include <quorvane_storage/page_check.hpp>
#include <quorvane_storage/setup.hpp>
#include <quorvane_storage/trash.hpp>
#include <quorvane_sync/store.hpp>

#include "diag/log.hpp"
#include "dto/convert.hpp"
#include "error/conversions.hpp"
#include "quorvane_support/utf8.hpp"
#include "state/folder_error.hpp"
#include "state/notebook_file.hpp"
#include "sync/direct_writes_owed.hpp"

namespace quorvane::state {

namespace {

using quorvane_support::fail;

// The largest file checked before the notebook opens after a clean quit:
// 1,000 notes are about 1 MiB.
constexpr std::uintmax_t kCheckedFirstBelow = 4u << 20;

// Creates `folder` and its missing ancestors 0700: the notebook is one
// person's and nobody else on the machine may list it.
std::error_code create_folders(const std::filesystem::path& folder) {
    std::error_code ec;
    if (folder.empty() || std::filesystem::is_directory(folder, ec)) return {};
    if (auto parent = folder.parent_path(); !parent.empty() && parent != folder) {
        if (auto err = create_folders(parent)) return err;
    }
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return {errno, std::generic_category()};
    return {};
}

// A missing notebook file is created 0600 before SQLite opens it, so that it
// (and the "-wal" and "-shm" files SQLite gives the same mode) is the owner's
// alone. An existing file, or a path SQLite will refuse anyway, is left alone.
// The files this process made are remembered: an empty one of them is a
// notebook not yet written, any other empty file one whose content is gone.
bool created_here(const std::filesystem::path& path, bool just_created) {
    static std::mutex mutex;
    static std::set<std::filesystem::path> created;
    std::lock_guard lock(mutex);
    if (just_created) created.insert(path);
    return created.contains(path);
}

void create_private_file(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return;
    ::close(fd);
    (void)created_here(path, true);
}

// An empty file with no write-ahead log holding its pages beside it.
bool empty_without_log(const std::filesystem::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != 0) return false;
    const std::filesystem::path log = path.string() + "-wal";
    return ::lstat(log.c_str(), &st) != 0 || st.st_size == 0;
}

// Every statement on `conn` from now on is interrupted before its first
// step: nothing more is read from or written to its file, and closing it
// copies no log into the file.
void run_nothing_more(Connection& conn) {
    sqlite3_progress_handler(conn.handle(), 1, [](void*) { return 1; }, nullptr);
    (void)sqlite3_db_config(conn.handle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
}

// The file the connection names, as the fault counts know it.
std::string file_of(Connection& conn) {
    const char* name = sqlite3_db_filename(conn.handle(), "main");
    return name == nullptr ? std::string() : std::string(name);
}

BridgeResult<Connection> open_writer(const std::filesystem::path& path) {
    create_private_file(path);
    if (!created_here(path, false) && empty_without_log(path) && !notebook_file::never_begun(path))
        return fail(BridgeError::storage("the notebook file is empty (0 bytes) and is left as it is"));
    if (auto cut = quorvane_storage::file_shape::cut_short(path.string()))
        return fail(BridgeError::storage(std::move(*cut) + " and is left as it is"));
    auto conn = Connection::open(linkless(path).string(), kWriterFlags);
    if (!conn) return fail(error::from_storage(conn.error()));
    return std::move(conn).value();
}

// The page check beside the writer; a finding is logged and marked, so that
// the next launch checks before it opens and answers that the file is
// damaged.
std::unique_ptr<quorvane_storage::PageCheck> start_page_check(Connection& writer, const std::filesystem::path& path) {
    return quorvane_storage::PageCheck::start(
        writer, [path, file = file_of(writer)](const quorvane_storage::StorageResult<void>& answer) {
            if (answer) return;
            if (answer.error().sqlite_code() != SQLITE_CORRUPT) {
                diag::warn("notebook", "page_check_failed",
                           {{"error", diag::Value::error(answer.error().to_string())}});
                return;
            }
            (void)damaged(answer.error().to_string());
            notebook_file::mark_damaged(path);
            // Counted as damage met while running: the next road closes the
            // notebook before it does anything.
            quorvane_storage::disk_faults::note_file(file, quorvane_storage::disk_faults::Fault::Damaged);
        });
}

}  // namespace

NotebookState::NotebookState(std::filesystem::path path, Inner inner, std::optional<Connection> reader,
                             std::shared_ptr<sync::SessionCell> session, std::optional<ResumeRefused> refused,
                             bool mark_owed)
    : path_(std::move(path)),
      door_(std::make_shared<InFlight>()),
      reader_(std::move(reader)),
      inner_(std::move(inner)),
      session_(std::move(session)),
      refused_(refused),
      mark_owed_(mark_owed) {}

NotebookState::~NotebookState() {
    // Nothing is folded into a file closed while running, or one the check
    // has not passed, as the writer, the file's last connection, closes.
    if (closed_.load()) run_nothing_more(inner_.conn);
    if (!page_check_) return;
    page_check_->end();
    if (!page_check_->wait()) {
        (void)sqlite3_db_config(inner_.conn.handle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    }
}

BridgeResult<std::unique_ptr<NotebookState>> NotebookState::open(std::filesystem::path path) {
    if (auto parent = path.parent_path(); !parent.empty()) {
        if (auto err = create_folders(parent)) return fail(folder_error(parent, err));
    }
    if (auto refused = notebook_file::unwritable(path)) return fail(BridgeError::storage(std::move(*refused)));
    // After an unclean end, and in a file read through in a few
    // milliseconds, the pages are checked before the notebook opens, so that
    // damage is answered at once; in a larger one after a clean quit, beside
    // the open, every commit after the open held until the check answers.
    const bool unclean = notebook_file::kept_after_unclean_end(path);
    std::error_code size_ec;
    const auto size = std::filesystem::file_size(path, size_ec);
    const bool check_first = unclean || size_ec || size < kCheckedFirstBelow;
    auto writer = open_writer(path);
    if (!writer) return fail(std::move(writer).error());
    std::unique_ptr<quorvane_storage::PageCheck> page_check;
    if (!check_first) page_check = start_page_check(*writer, path);
    const auto check = check_first ? quorvane_storage::setup::Check::First : quorvane_storage::setup::Check::Apart;
    if (auto prepared = prepare(*writer, false, check); !prepared) return fail(std::move(prepared).error());

    if (auto now = dto::host_now()) {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now->time_since_epoch()).count();
        (void)quorvane_storage::trash::sweep(*writer, ms);
    }
    name_this_device(*writer);

    auto session = std::make_shared<sync::SessionCell>();
    auto resumed = resume_engine(*writer, session);
    if (!resumed) return fail(std::move(resumed).error());

    bool mark_owed = false;
    if (!resumed->engine) {
        const bool damaged = resumed->probed && resumed->probed->is<sync::Probe::Unreadable>();
        if (resumed->refused || damaged) {
            if (auto stamped = sync::direct_writes::stamp(path); !stamped) {
                diag::warn("sync", "direct_write_mark_wasnt_left",
                           {{"error", diag::Value::error(stamped.error().message())}});
                mark_owed = true;
            }
        }
    }

    auto reader = open_reader(*writer, path);
    std::unique_ptr<NotebookState> state(new NotebookState(
        std::move(path), Inner{std::move(writer).value(), std::move(resumed->engine)}, std::move(reader),
        std::move(session), resumed->refused, mark_owed));
    if (page_check) page_check->hold_commits();
    state->page_check_ = std::move(page_check);
    state->checkpointer_ = start_checkpointer(state->inner_.conn);
    state->file_ = file_of(state->inner_.conn);
    state->fault_moves_seen_.store(quorvane_storage::disk_faults::moves());
    state->faults_seen_ = quorvane_storage::disk_faults::counts(state->file_);
    sync::direct_writes::heal_at_door(*state);
    return state;
}

std::unique_lock<std::mutex> NotebookState::lock_inner() {
    // A note or category write already waiting goes first: a step that
    // takes the writer in turns would otherwise take it straight back each
    // time (the lock is not fair) and keep the write waiting through all of
    // them. Bounded, so a borrower that stalls elsewhere holds nothing up.
    wait_for_borrowers();
    std::unique_lock lock(inner_mutex_);
    inner_back_.wait(lock, [&] { return !inner_lent_; });
    if (!inner_.conn.is_autocommit()) {
        (void)inner_.conn.execute_batch("ROLLBACK");
        diag::warn("notebook", "writer_left_in_transaction");
    }
    return lock;
}

void NotebookState::wait_for_borrowers() {
    // Asleep, not spinning: the waiting write needs the processor this step
    // would burn. Bounded, so a borrower that stalls elsewhere holds nothing
    // up.
    std::unique_lock lock(borrowers_mutex_);
    borrowers_gone_.wait_for(lock, std::chrono::milliseconds(50), [&] { return borrowers_waiting_.load() == 0; });
}

std::unique_lock<std::mutex> NotebookState::lock_inner_borrowing() {
    borrowers_waiting_.fetch_add(1);
    std::unique_lock lock(inner_mutex_);
    if (borrowers_waiting_.fetch_sub(1) == 1) {
        // Taken after the count fell, so a step about to sleep on it is
        // either asleep (and woken) or sees the count at nothing.
        std::lock_guard gone(borrowers_mutex_);
        borrowers_gone_.notify_all();
    }
    if (!inner_.conn.is_autocommit()) {
        (void)inner_.conn.execute_batch("ROLLBACK");
        diag::warn("notebook", "writer_left_in_transaction");
    }
    return lock;
}

void NotebookState::arm_lend(sync::EngineSlot& slot) {
    auto* engine = slot ? &*slot : nullptr;
    if (!engine || engine->lends_writer()) return;
    engine->set_writer_lend([this](const std::function<void()>& work) { lend_inner(work); });
}

void NotebookState::lend_inner(const std::function<void()>& work) {
    if (whole_held_) {
        work();
        return;
    }
    inner_lent_ = true;
    inner_mutex_.unlock();
    work();
    // A write that was already waiting goes first: the lock is not fair, and
    // a step that takes it straight back would starve it.
    wait_for_borrowers();
    inner_mutex_.lock();
    inner_lent_ = false;
    inner_back_.notify_all();
    // Closed while lent: the step's next statement does not run.
    if (closed_.load()) run_nothing_more(inner_.conn);
    if (!inner_.conn.is_autocommit()) {
        (void)inner_.conn.execute_batch("ROLLBACK");
        diag::warn("notebook", "writer_left_in_transaction");
    }
}

NotebookState::LentWriteSync::LentWriteSync(NotebookState& state, std::unique_lock<std::mutex>& lock)
    : state_(state), lock_(lock) {
    Connection& conn = state_.inner_.conn;
    if (!state_.inner_lent_ || state_.whole_held_ || !conn.is_autocommit()) return;
    // The log is opened before anything commits without its sync: a log that
    // cannot be opened apart leaves the write syncing as it always does.
    auto log = quorvane_storage::LogApart::open(conn);
    if (!log || !*log) return;
    auto deferred = quorvane_storage::DeferredLogSync::open(conn);
    if (!deferred || !deferred->changed()) return;
    log_.emplace(std::move(**log));
    deferred_.emplace(std::move(*deferred));
    changes_ = sqlite3_total_changes64(conn.handle());
}

NotebookState::LentWriteSync::~LentWriteSync() { (void)finish(); }

std::optional<std::string> NotebookState::LentWriteSync::finish() {
    if (!deferred_) return std::nullopt;
    Connection& conn = state_.inner_.conn;
    // The setting goes back while the writer is still held; a transaction
    // left open would refuse it, and is rolled back as the next holder would.
    if (!conn.is_autocommit()) {
        (void)conn.execute_batch("ROLLBACK");
        diag::warn("notebook", "writer_left_in_transaction");
    }
    const bool wrote = sqlite3_total_changes64(conn.handle()) != changes_;
    deferred_.reset();
    lock_.unlock();
    if (!wrote) return std::nullopt;
    auto synced = log_->sync();
    log_.reset();
    if (synced) return std::nullopt;
    // Committed, so the notebook shows it, but perhaps not on the disk: the
    // next holder with nothing lent reads the notebook again from the disk.
    diag::warn("notebook", "lent_write_log_sync_failed", {{"error", diag::Value::error(synced.error().to_string())}});
    quorvane_storage::disk_faults::note_file(state_.file_, quorvane_storage::disk_faults::Fault::Disk);
    const int code = synced.error().sqlite_code();
    return "the disk reported an error as the change was saved (" + std::string(sqlite3_errstr(code)) + ", code " +
           std::to_string(code) + "): it may not be kept, and the notebook is read again from the disk";
}

std::unique_lock<std::mutex> NotebookState::lock_reader() {
    std::unique_lock lock(reader_mutex_);
    if (reader_ && !reader_->is_autocommit()) (void)reader_->execute_batch("ROLLBACK");
    return lock;
}

void NotebookState::lease(const std::function<void(Connection&)>& work) { with_reader(work); }

void NotebookState::install_ops_queued(std::function<void()> wake) {
    auto held = std::make_shared<std::function<void()>>(std::move(wake));
    std::lock_guard lock(ops_queued_mutex_);
    ops_queued_ = std::move(held);
}

void NotebookState::ops_queued() {
    std::shared_ptr<std::function<void()>> wake;
    {
        std::lock_guard lock(ops_queued_mutex_);
        wake = ops_queued_;
    }
    if (!wake || !*wake) return;
    // Marked before the wake: the pass it starts sees every op committed by now.
    road_woke_.store(true);
    (*wake)();
}

void NotebookState::stamp_if_owed(const sync::EngineSlot& slot) {
    if (slot || !mark_owed_.load()) return;
    // A failed stamp is retried by the next direct write.
    if (sync::direct_writes::stamp(path_)) mark_owed_.store(false);
}

SyncStanding NotebookState::sync_standing() {
    {
        std::lock_guard lock(refused_mutex_);
        if (refused_) return static_cast<SyncStanding>(*refused_);
    }
    auto probed = with_reader([](Connection& conn) { return sync::probe(conn); });
    if (!probed) return SyncStanding::ProbeFailed;
    return probed->is<sync::Probe::Unreadable>() ? SyncStanding::Damaged : SyncStanding::Readable;
}

BridgeResult<void> NotebookState::install_on_slot(sync::EngineSlot& slot, Connection& writer,
                                                  EngineInstaller& installer) {
    if (slot) return {};
    auto probed = sync::probe(writer);
    if (!probed) return fail(error::from_sync(std::move(probed).error()));
    if (const auto* damaged = probed->get_if<sync::Probe::Unreadable>()) {
        return fail(error::from_sync(sync::desktop_error(damaged->error)));
    }
    // The five tables are made together or not at all: under the caller's
    // transaction, or one of their own when it holds none.
    auto tables = [](Connection& conn) -> quorvane_support::Result<void, quorvane_sync::SyncError> {
        if (QV_TRY(quorvane_sync::store::schema::is_installed(conn))) return {};
        return quorvane_sync::store::schema::create(conn);
    };
    auto made = writer.is_autocommit() ? quorvane_storage::write(writer, tables) : tables(writer);
    if (!made) return fail(error::from_sync(sync::desktop_error(made.error())));
    auto engine = installer.install_with(writer, session_);
    if (!engine) return fail(error::from_sync(std::move(engine).error()));
    slot = std::move(engine).value();
    return {};
}

bool NotebookState::direct_writes_owed() const {
    if (mark_owed_.load()) return true;
    struct stat st{};
    if (::stat(sync::direct_writes::marker_beside(path_).c_str(), &st) == 0) return true;
    // Only a marker known to be absent means nothing is owed.
    return errno != ENOENT;
}

std::optional<BridgeError> NotebookState::closed_while_running() {
    std::lock_guard lock(faults_mutex_);
    return closed_why_;
}

void NotebookState::install_on_closed(std::function<void(const BridgeError&)> closed) {
    std::optional<BridgeError> already;
    {
        std::lock_guard lock(faults_mutex_);
        on_closed_ = std::move(closed);
        already = closed_why_;
    }
    if (already && on_closed_) on_closed_(*already);
}

BridgeError NotebookState::closed_refusal() {
    std::lock_guard lock(faults_mutex_);
    return closed_why_ ? *closed_why_ : BridgeError::storage("the notebook is closed");
}

namespace {
constexpr const char* kDamagedWords = "; the notebook file is damaged, so it was closed and nothing more is written to it";
}

bool NotebookState::close_if_damaged() {
    const auto now = quorvane_storage::disk_faults::counts(file_);
    {
        std::lock_guard lock(faults_mutex_);
        if (now.damaged <= faults_seen_.damaged) return false;
        faults_seen_.damaged = now.damaged;
    }
    close_while_running(BridgeError::storage("the notebook file was found damaged while open and is closed, "
                                             "so that nothing more is written to it"));
    return true;
}

std::optional<std::string> NotebookState::settle_faults(bool failed, bool reader_held) {
    namespace faults = quorvane_storage::disk_faults;
    fault_moves_seen_.store(faults::moves());
    const bool damaged = close_if_damaged();
    bool disk = false;
    {
        const faults::Counts now = faults::counts(file_);
        std::lock_guard lock(faults_mutex_);
        disk = now.disk > faults_seen_.disk;
        faults_seen_.disk = now.disk;
    }
    if (closed_.load()) {
        run_nothing_more(inner_.conn);
        if (!inner_lent_ && !left_file_) leave_file(reader_held);
        return damaged ? std::optional<std::string>(kDamagedWords) : std::nullopt;
    }
    if (disk) reopen_owed_ = true;
    if (!reopen_owed_) return std::nullopt;
    if (inner_lent_) {
        // The step that lent the writer runs on its engine: the notebook is
        // read again once it has the writer back and ends.
        return disk ? std::optional<std::string>("; the disk reported an error, and the notebook is read again from "
                                                 "the disk, which keeps the change or not")
                    : std::nullopt;
    }
    reopen_owed_ = false;
    std::string words = reopen_from_disk(failed, reader_held);
    return disk ? std::optional(std::move(words)) : std::nullopt;
}

void NotebookState::close_while_running(BridgeError why) {
    std::function<void(const BridgeError&)> hook;
    {
        std::lock_guard lock(faults_mutex_);
        if (closed_why_) return;
        closed_why_ = why;
        hook = on_closed_;
    }
    closed_.store(true);
    diag::error("notebook", "closed_while_running", {{"error", diag::Value::error(why.text())}});
    if (hook) hook(why);
}

std::optional<std::string> NotebookState::reader_met_damage() {
    if (quorvane_storage::disk_faults::moves() == fault_moves_seen_.load() || !close_if_damaged())
        return std::nullopt;
    // The writer leaves the file with the next holder of `inner`; a step
    // that has it lent runs no statement once it takes it back.
    // The reader itself goes with the writer (its read is still ending).
    if (reader_) run_nothing_more(*reader_);
    return kDamagedWords;
}

void NotebookState::leave_file(bool reader_held) {
    if (left_file_) return;
    left_file_ = true;
    generation_.fetch_add(1);
    inner_.engine.reset();
    {
        std::unique_lock<std::mutex> reader;
        if (!reader_held) reader = lock_reader();
        if (reader_) run_nothing_more(*reader_);
        reader_.reset();
    }
    stop_checkpointer(checkpointer_);
    run_nothing_more(inner_.conn);
    if (auto memory = Connection::open(":memory:", kWriterFlags)) {
        run_nothing_more(*memory);
        inner_.conn = std::move(memory).value();
    }
}

std::string NotebookState::reopen_from_disk(bool failed, bool reader_held) {
    // What this process showed, against what the disk holds once every
    // connection of the file has closed and the first one to open again has
    // read the log from the disk: what the next start reads.
    std::optional<std::uint64_t> shown;
    if (failed) {
        if (auto digest = quorvane_storage::content_digest(inner_.conn)) shown = *digest;
    }
    diag::warn("notebook", "reopened_after_disk_error");
    generation_.fetch_add(1);
    inner_.engine.reset();
    std::unique_lock<std::mutex> reader;
    if (!reader_held) reader = lock_reader();
    reader_.reset();
    stop_checkpointer(checkpointer_);
    if (auto memory = Connection::open(":memory:", kWriterFlags)) inner_.conn = std::move(memory).value();

    auto refused = [&](const BridgeError& e) {
        if (reader.owns_lock()) reader.unlock();
        close_while_running(BridgeError::storage("the disk reported an error and the notebook could not be opened "
                                                 "again, so it is closed: " + e.text()));
        leave_file(reader_held);
        return "; the disk reported an error and the notebook could not be opened again, so it is closed";
    };
    auto writer = open_writer(path_);
    if (!writer) return refused(writer.error());
    if (auto prepared = prepare(*writer, false); !prepared) return refused(prepared.error());
    auto resumed = resume_engine(*writer, session_);
    if (!resumed) return refused(resumed.error());
    {
        std::lock_guard lock(refused_mutex_);
        refused_ = resumed->refused;
    }
    reader_ = open_reader(*writer, path_);
    inner_.conn = std::move(writer).value();
    inner_.engine = std::move(resumed->engine);
    checkpointer_ = start_checkpointer(inner_.conn);
    {
        std::lock_guard lock(faults_mutex_);
        faults_seen_ = quorvane_storage::disk_faults::counts(file_);
    }
    fault_moves_seen_.store(quorvane_storage::disk_faults::moves());

    std::optional<std::uint64_t> held;
    if (failed && shown) {
        if (auto digest = quorvane_storage::content_digest(inner_.conn)) held = *digest;
    }
    if (!held) return "; the disk reported an error, and the notebook was opened again as the disk holds it";
    // The failed write left this process's view as it was before it.
    return *held == *shown ? "; the disk reported an error, and the notebook was opened again as the disk holds it: "
                             "the change is not kept"
                           : "; the disk reported an error, and the notebook was opened again as the disk holds it: "
                             "the change is kept";
}

std::string NotebookState::open_again_after_failed_wipe(bool keep_journal) {
    auto writer = open_writer(path_);
    BridgeResult<void> prepared = writer ? prepare(*writer, keep_journal) : BridgeResult<void>(fail(writer.error()));
    BridgeResult<Resumed> resumed =
        prepared ? resume_engine(*writer, session_) : BridgeResult<Resumed>(fail(prepared.error()));
    if (!resumed) {
        close_while_running(BridgeError::storage("the notebook could not be opened again after a failed wipe, so it "
                                                 "is closed: " + resumed.error().text()));
        leave_file(true);
        return "; the notebook could not be opened again, so it is closed";
    }
    {
        std::lock_guard lock(refused_mutex_);
        refused_ = resumed->refused;
    }
    if (!keep_journal) reader_ = open_reader(*writer, path_);
    inner_.conn = std::move(writer).value();
    inner_.engine = std::move(resumed->engine);
    checkpointer_ = start_checkpointer(inner_.conn);
    const auto notes = quorvane_storage::repository::count(inner_.conn);
    if (!notes) return "; the notebook was opened again as the disk holds it";
    return *notes == 0 ? "; the notebook was opened again as the disk holds it: it is empty"
                       : "; the notebook was opened again as the disk holds it: its " + std::to_string(*notes) +
                             " notes are kept";
}

bool NotebookState::is_stranded() {
    auto lock = lock_inner();
    const char* name = sqlite3_db_filename(inner_.conn.handle(), "main");
    if (name == nullptr || *name == '\0') return true;
    return !quorvane_support::utf8::is_valid(name);
}

void NotebookState::close_at_exit() {
    auto inner = lock_inner();
    auto reader = lock_reader();
    generation_.fetch_add(1);
    inner_.engine.reset();
    reader_.reset();
    stop_checkpointer(checkpointer_);
    // Nothing is folded into a file the check has not passed: the quit waits
    // for its answer, and a damaged file keeps its log as it is, as does one
    // closed while running that no holder has left yet.
    bool whole = !closed_.load();
    if (page_check_) {
        (void)page_check_->wait();
        whole = whole && !page_check_->found_damage();
        page_check_->end();
        page_check_.reset();
    }
    if (!whole) {
        (void)sqlite3_db_config(inner_.conn.handle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    } else if (auto checkpoint = quorvane_storage::setup::checkpoint_and_truncate(inner_.conn); !checkpoint) {
        diag::warn("notebook", "checkpoint_at_exit_failed",
                   {{"error", diag::Value::error(checkpoint.error().to_string())}});
    } else {
        notebook_file::clean_quit(path_);
    }
    // Closing the last connection removes the log file as well.
    if (auto memory = Connection::open(":memory:", kWriterFlags)) inner_.conn = std::move(memory).value();
}

std::optional<ResumeRefused> NotebookState::engine_refusal() {
    std::lock_guard lock(refused_mutex_);
    return refused_;
}

void NotebookState::replace_engine_refusal(std::optional<ResumeRefused> refusal) {
    std::lock_guard lock(refused_mutex_);
    refused_ = refusal;
}

BridgeResult<void> NotebookState::wipe_behind() {
    auto inner = lock_inner();
    // A notebook closed while running keeps its file as it was found.
    if (closed_.load()) return fail(closed_refusal());
    auto reader = lock_reader();
    generation_.fetch_add(1);
    inner_.engine.reset();
    {
        std::lock_guard lock(refused_mutex_);
        refused_.reset();
    }
    reader_.reset();
    stop_checkpointer(checkpointer_);
    if (page_check_) page_check_->end();
    page_check_.reset();

    // The writer moves to memory first, so that the process no longer holds
    // the file while it is removed.
    auto memory = Connection::open(":memory:", kWriterFlags);
    if (!memory) return fail(error::from_storage(memory.error()));
    if (auto configured = quorvane_storage::schema::configure(*memory); !configured) {
        return fail(error::from_storage(configured.error()));
    }
    inner_.conn = std::move(memory).value();

    // The kept copy of a log found at launch holds notes' text too, and the
    // mark of damage speaks of the file that goes: both go with it.
    std::optional<BridgeError> removal;
    for (const auto& file : {path_, sidecar(path_, "-wal"), sidecar(path_, "-shm"), sidecar(path_, "-wal-kept"),
                             sidecar(path_, "-damaged")}) {
        if (::unlink(file.c_str()) == 0 || errno == ENOENT) continue;
        const std::error_code ec(errno, std::generic_category());
        removal = BridgeError::path(file.string() + ": " + ec.message());
        break;
    }
    // A wipe that fails past this point leaves the notebook as the disk now
    // holds it, opened again, so that the page reads what the next start
    // reads; the answer says what that is.
    auto failed = [&](BridgeError e) -> BridgeResult<void> {
        const BridgeError why = removal ? *removal : std::move(e);
        const std::string after = open_again_after_failed_wipe(removal.has_value());
        return fail(why.is(BridgeError::Variant::Path) ? BridgeError::path(why.text() + after)
                                                       : BridgeError::storage(why.text() + after));
    };

    if (auto parent = path_.parent_path(); !parent.empty()) {
        if (auto err = create_folders(parent)) {
            return failed(BridgeError::path(parent.string() + ": " + err.message()));
        }
    }
    auto writer = open_writer(path_);
    if (!writer) return failed(std::move(writer).error());
    if (auto prepared = prepare(*writer, removal.has_value()); !prepared) return failed(std::move(prepared).error());
    name_this_device(*writer);
    std::optional<Connection> fresh_reader;
    if (!removal) fresh_reader = open_reader(*writer, path_);
    reader_ = std::move(fresh_reader);
    inner_.conn = std::move(writer).value();
    checkpointer_ = start_checkpointer(inner_.conn);
    if (removal) return fail(std::move(*removal));
    return {};
}

}  // namespace quorvane::state
