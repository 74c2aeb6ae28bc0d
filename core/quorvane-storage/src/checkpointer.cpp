#include "quorvane_storage/checkpointer.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <utility>

#include "file_sync.hpp"
#include "quorvane_storage/setup.hpp"

namespace quorvane_storage {

using quorvane_support::fail;

namespace checkpointing {

// What the writer's commit hook and the thread share; kept alive by both.
struct Shared {
    explicit Shared(CheckpointMarks m) : marks(m), writer_mark(m.writer) {}

    const CheckpointMarks marks;
    std::atomic<int> writer_mark;          // marks.writer, or a longer log's (LongLog)
    std::atomic<int> log_pages{0};         // the log's length at the writer's last commit
    std::atomic<std::uint64_t> commits{0};  // the writer's commits so far
    mutable std::mutex mutex;
    std::condition_variable wake;          // the thread: work asked, or stop
    mutable std::condition_variable done;  // a pass finished, or the thread stopped
    bool asked = false;                    // under mutex
    bool in_pass = false;                  // under mutex
    bool serving = false;                  // under mutex: a thread takes requests
    CheckpointCounts counts;               // under mutex, but by_writer
    std::atomic<std::uint64_t> by_writer{0};
    int asked_at = 0;          // the writer's alone: the log's length at the last ask
    int file_synced_at = 0;    // the thread's alone: the log's frames copied at its last sync of the file
    // Under mutex: the writer's commits counted when the last pass began, if
    // that pass copied the whole log; none when it stopped short or failed.
    std::optional<std::uint64_t> whole_at;
    std::string last_failure;  // under mutex

    void ask() {
        std::lock_guard lock(mutex);
        if (!serving || asked) return;
        asked = true;
        wake.notify_one();
    }
};

}  // namespace checkpointing

namespace {

using checkpointing::Shared;

bool is_contention(int rc) {
    const int primary = rc & 0xff;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

// Runs on the writer's thread after each of its commits, the commit's lock
// already given back (SQLite calls the hook then), with the log's length.
int after_commit(void* arg, sqlite3* db, const char* schema, int pages) {
    auto& shared = *static_cast<Shared*>(arg);
    shared.log_pages.store(pages, std::memory_order_relaxed);
    shared.commits.fetch_add(1, std::memory_order_release);
    if (pages < shared.asked_at) shared.asked_at = 0;  // the log started over
    if (pages >= shared.writer_mark.load(std::memory_order_relaxed)) {
        // What SQLite's own checkpoint would do here; a failure leaves the
        // log to the next commit, as it would. A background pass under way
        // answers busy at once, and the writer goes on.
        const int rc = sqlite3_wal_checkpoint_v2(db, schema, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        if (!is_contention(rc)) shared.by_writer.fetch_add(1, std::memory_order_relaxed);
    } else if (pages - shared.asked_at >= shared.marks.background) {
        // A pass for every background mark's worth of new log, as SQLite's
        // own would run; not one for every commit past the mark.
        shared.asked_at = pages;
        shared.ask();
    }
    return SQLITE_OK;
}

// Kept with the writer connection, so the hook's state lives as long as the
// handle does; the hook goes before the handle closes.
struct CommitHook {
    sqlite3* db = nullptr;
    std::shared_ptr<Shared> shared;

    CommitHook() = default;
    CommitHook(const CommitHook&) = delete;
    CommitHook& operator=(const CommitHook&) = delete;
    ~CommitHook() {
        if (db != nullptr) sqlite3_wal_hook(db, nullptr, nullptr);
    }

    void install(sqlite3* writer, std::shared_ptr<Shared> next) {
        db = writer;
        shared = std::move(next);
        sqlite3_wal_hook(db, &after_commit, shared.get());
    }
};

// A connection of the thread's own on the writer's file, its log opened (a
// fresh connection knows of the log only once it has read).
StorageResult<Connection> open_own(const char* file) {
    auto own = QV_TRY(Connection::open(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW));
    if (const int rc = sqlite3_busy_timeout(own.handle(), setup::BUSY_TIMEOUT_MS); rc != SQLITE_OK) {
        return fail(own.error(rc));
    }
    QV_TRY(own.execute_batch("PRAGMA schema_version"));
    return own;
}

// The first column of a PRAGMA's single row, as an integer.
StorageResult<std::int64_t> pragma_integer(Connection& conn, const std::string& sql) {
    auto stmt = QV_TRY(Statement::prepare(conn, sql));
    if (!QV_TRY(stmt.step())) return fail(StorageError(NoRows{}));
    return stmt.row().integer(0);
}

// Under a steady stream of writes the log starts over only at the writer
// mark; a file cut back to a smaller cap at each restart would have every
// cycle allocate its blocks again (and each commit's sync write the file's new
// length), so the file keeps the writer mark's length and a background mark
// more.
StorageResult<void> keep_log_file(Connection& writer, const CheckpointMarks& marks) {
    constexpr std::int64_t kMost = std::int64_t{256} << 20;
    const auto page = QV_TRY(pragma_integer(writer, "PRAGMA page_size"));
    const auto kept = QV_TRY(pragma_integer(writer, "PRAGMA journal_size_limit"));
    const auto pages = std::min<std::int64_t>(std::int64_t{marks.writer} + marks.background, kMost);
    const auto wanted = std::min(kMost, pages * page);
    if (kept < 0 || kept >= wanted) return {};
    QV_TRY(pragma_integer(writer, "PRAGMA journal_size_limit = " + std::to_string(wanted)));
    return {};
}

}  // namespace

StorageResult<std::unique_ptr<Checkpointer>> Checkpointer::start(Connection& writer, CheckpointMarks marks) {
    const char* file = sqlite3_db_filename(writer.handle(), "main");
    if (file == nullptr || *file == '\0') return std::unique_ptr<Checkpointer>{};
    if (QV_TRY(setup::journal_mode(writer)) != setup::JournalMode::WriteAhead) return std::unique_ptr<Checkpointer>{};
    auto own = QV_TRY(open_own(file));
    QV_TRY_VOID(keep_log_file(writer, marks));
    auto shared = std::make_shared<Shared>(marks);
    std::unique_ptr<Checkpointer> started(new Checkpointer(shared, std::move(own)));
    shared->serving = true;  // before the thread looks
    try {
        started->thread_ = std::thread([raw = started.get()] { raw->run(); });
    } catch (const std::system_error& e) {
        shared->serving = false;
        return fail(StorageError::sqlite(SQLITE_ERROR, std::string("checkpoint thread: ") + e.what()));
    }
    writer.memo<CommitHook>().install(writer.handle(), std::move(shared));
    return started;
}

Checkpointer::Checkpointer(std::shared_ptr<checkpointing::Shared> shared, Connection own)
    : shared_(std::move(shared)), own_(std::move(own)) {}

Checkpointer::~Checkpointer() { stop(); }

void Checkpointer::stop() noexcept {
    std::lock_guard once(stopping_);
    {
        std::lock_guard lock(shared_->mutex);
        shared_->serving = false;
        shared_->wake.notify_all();
        shared_->done.notify_all();
    }
    if (thread_.joinable()) thread_.join();
    own_.reset();
}

void Checkpointer::run() noexcept {
    std::unique_lock lock(shared_->mutex);
    for (;;) {
        shared_->wake.wait(lock, [&] { return shared_->asked || !shared_->serving; });
        if (!shared_->serving) return;
        shared_->asked = false;
        shared_->in_pass = true;
        lock.unlock();
        pass();
        lock.lock();
        shared_->in_pass = false;
        shared_->done.notify_all();
    }
}

namespace {

// SQLite syncs the file at the end of a pass only when the pass reached the
// log's end. A pass the writer outran, or that a reader held short, leaves the
// pages it copied unsynced; left so, the writer's own checkpoint at its mark
// would write and sync all of them inside the writer's turn. The thread syncs
// them here instead, outside any lock. None when nothing new was copied.
bool owes_file_sync(int rc, int log, int copied, int log_now, int synced_at) {
    if (rc != SQLITE_OK || copied <= 0 || copied == synced_at) return false;
    return copied < log || log_now > copied;
}

}  // namespace

void Checkpointer::pass() noexcept {
    int log = -1;
    int copied = -1;
    // Read before the log's end is: a commit counted after it may not be copied.
    const std::uint64_t commits = shared_->commits.load(std::memory_order_acquire);
    const int rc = sqlite3_wal_checkpoint_v2(own_->handle(), "main", SQLITE_CHECKPOINT_PASSIVE, &log, &copied);
    std::optional<StorageResult<void>> synced;
    if (owes_file_sync(rc, log, copied, shared_->log_pages.load(std::memory_order_relaxed), shared_->file_synced_at)) {
        synced = file_sync::sync_held(*own_, SQLITE_FCNTL_FILE_POINTER, "file sync after a checkpoint");
        if (*synced) shared_->file_synced_at = copied;
    }
    std::lock_guard lock(shared_->mutex);
    ++shared_->counts.passes;
    if (synced && *synced) ++shared_->counts.file_syncs;
    if (synced && !*synced) {
        ++shared_->counts.failures;
        shared_->last_failure = synced->error().to_string();
    }
    shared_->whole_at.reset();
    if (rc == SQLITE_OK && log >= 0 && copied == log) {
        ++shared_->counts.complete;
        shared_->whole_at = commits;
    } else if (rc != SQLITE_OK && !is_contention(rc)) {
        ++shared_->counts.failures;
        shared_->last_failure = sqlite3_errmsg(own_->handle());
    }
}

CheckpointCounts Checkpointer::counts() const {
    std::lock_guard lock(shared_->mutex);
    CheckpointCounts counts = shared_->counts;
    counts.by_writer = shared_->by_writer.load(std::memory_order_relaxed);
    return counts;
}

std::string Checkpointer::last_failure() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->last_failure;
}

StorageResult<LongLog> LongLog::open(Connection& writer, int pages) {
    auto& hook = writer.memo<CommitHook>();
    if (!hook.shared) return LongLog(writer, nullptr, 0, std::nullopt);
    const CheckpointMarks& marks = hook.shared->marks;
    const int own_mark = hook.shared->writer_mark.load(std::memory_order_relaxed);
    if (pages <= own_mark) return LongLog(writer, nullptr, 0, std::nullopt);
    const auto own_limit = QV_TRY(pragma_integer(writer, "PRAGMA journal_size_limit"));
    QV_TRY_VOID(keep_log_file(writer, CheckpointMarks{.background = marks.background, .writer = pages}));
    hook.shared->writer_mark.store(pages, std::memory_order_relaxed);
    return LongLog(writer, hook.shared, own_mark, own_limit);
}

LongLog::LongLog(LongLog&& other) noexcept
    : writer_(other.writer_), shared_(std::move(other.shared_)), own_mark_(other.own_mark_), own_limit_(other.own_limit_) {
    other.shared_.reset();
}

LongLog::~LongLog() {
    if (!shared_) return;
    shared_->writer_mark.store(own_mark_, std::memory_order_relaxed);
    if (own_limit_) (void)pragma_integer(*writer_, "PRAGMA journal_size_limit = " + std::to_string(*own_limit_));
}

bool LongLog::copy_back(int past_pages, std::chrono::milliseconds most) const {
    if (!shared_) return false;
    Shared& shared = *shared_;
    if (shared.log_pages.load(std::memory_order_relaxed) < past_pages) return true;
    const auto deadline = std::chrono::steady_clock::now() + most;
    for (int pass = 0; pass < kCopyBackPasses; ++pass) {
        shared.ask();
        std::unique_lock lock(shared.mutex);
        if (!shared.serving) return false;
        const bool idle = shared.done.wait_until(lock, deadline, [&] {
            return !shared.in_pass && (!shared.asked || !shared.serving);
        });
        if (!idle || !shared.serving) return false;
        // Whole, with no commit since that pass began: the next write starts
        // the log over.
        if (shared.whole_at && *shared.whole_at == shared.commits.load(std::memory_order_acquire)) return true;
    }
    return false;
}

void checkpoint_past_writer_mark(Connection& writer) noexcept {
    auto& hook = writer.memo<CommitHook>();
    if (!hook.shared) return;
    Shared& shared = *hook.shared;
    if (shared.log_pages.load(std::memory_order_relaxed) < shared.writer_mark.load(std::memory_order_relaxed)) return;
    const int rc = sqlite3_wal_checkpoint_v2(writer.handle(), "main", SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    if (!is_contention(rc)) shared.by_writer.fetch_add(1, std::memory_order_relaxed);
}

bool Checkpointer::wait_until_idle(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(shared_->mutex);
    return shared_->done.wait_for(lock, timeout, [&] {
        return !shared_->in_pass && (!shared_->asked || !shared_->serving);
    });
}

}  // namespace quorvane_storage
