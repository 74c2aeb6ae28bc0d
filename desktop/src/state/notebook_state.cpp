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
#include <quorvane_storage/setup.hpp>
#include <quorvane_storage/trash.hpp>
#include <quorvane_sync/store.hpp>

#include "diag/log.hpp"
#include "dto/convert.hpp"
#include "error/conversions.hpp"
#include "quorvane_support/utf8.hpp"
#include "state/folder_error.hpp"
#include "sync/direct_writes_owed.hpp"

namespace quorvane::state {

namespace {

using quorvane_support::fail;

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

BridgeResult<Connection> open_writer(const std::filesystem::path& path) {
    create_private_file(path);
    if (!created_here(path, false) && empty_without_log(path))
        return fail(BridgeError::storage("the notebook file is empty (0 bytes) and is left as it is"));
    auto conn = Connection::open(linkless(path).string(), kWriterFlags);
    if (!conn) return fail(error::from_storage(conn.error()));
    return std::move(conn).value();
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

NotebookState::~NotebookState() = default;

BridgeResult<std::unique_ptr<NotebookState>> NotebookState::open(std::filesystem::path path) {
    if (auto parent = path.parent_path(); !parent.empty()) {
        if (auto err = create_folders(parent)) return fail(folder_error(parent, err));
    }
    auto writer = open_writer(path);
    if (!writer) return fail(std::move(writer).error());
    if (auto prepared = prepare(*writer, false); !prepared) return fail(std::move(prepared).error());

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
    state->checkpointer_ = start_checkpointer(state->inner_.conn);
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
    auto* engine = slot ? &slot->library() : nullptr;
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

NotebookState::LentWriteSync::~LentWriteSync() {
    if (!deferred_) return;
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
    if (!wrote) return;
    if (auto synced = log_->sync(); !synced) {
        diag::warn("notebook", "lent_write_log_sync_failed", {{"error", diag::Value::error(synced.error().to_string())}});
    }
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
    if (wake && *wake) (*wake)();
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
    if (auto checkpoint = quorvane_storage::setup::checkpoint_and_truncate(inner_.conn); !checkpoint) {
        diag::warn("notebook", "checkpoint_at_exit_failed",
                   {{"error", diag::Value::error(checkpoint.error().to_string())}});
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
    auto reader = lock_reader();
    generation_.fetch_add(1);
    inner_.engine.reset();
    {
        std::lock_guard lock(refused_mutex_);
        refused_.reset();
    }
    reader_.reset();
    stop_checkpointer(checkpointer_);

    // The writer moves to memory first, so that the process no longer holds
    // the file while it is removed.
    auto memory = Connection::open(":memory:", kWriterFlags);
    if (!memory) return fail(error::from_storage(memory.error()));
    if (auto configured = quorvane_storage::schema::configure(*memory); !configured) {
        return fail(error::from_storage(configured.error()));
    }
    inner_.conn = std::move(memory).value();

    std::optional<BridgeError> removal;
    for (const auto& file : {path_, sidecar(path_, "-wal"), sidecar(path_, "-shm")}) {
        if (::unlink(file.c_str()) == 0 || errno == ENOENT) continue;
        const std::error_code ec(errno, std::generic_category());
        removal = BridgeError::path(file.string() + ": " + ec.message());
        break;
    }
    auto failed = [&](BridgeError e) { return fail(removal ? *removal : std::move(e)); };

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
