/*
 * Checks the database file on a second connection and thread while the writer goes on working. A
 * commit hook on the writer lets commits pass until damage is found, or, after hold_commits, makes
 * them wait for the answer. Both threads meet in one Shared, whose condition variable is signalled
 * when the answer or the end comes. end() interrupts the check, joins its thread and then removes
 * the hook.
 */
#include "quorvane_storage/page_check.hpp"

#include <sqlite3.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "quorvane_storage/setup.hpp"

namespace quorvane_storage {

namespace page_checking {

struct Shared {
    std::string file;
    sqlite3* writer = nullptr;
    mutable std::mutex mutex;
    mutable std::condition_variable answered;
    std::optional<StorageResult<void>> answer;  // under mutex
    bool ending = false;                        // under mutex
    sqlite3* reading = nullptr;                 // under mutex: the check's connection while it reads
    bool holding = false;                       // the writer's thread only
    PageCheck::Told told;                       // called on the check's thread with its answer
    std::thread thread;

    bool damaged_locked() const { return answer && !*answer && answer->error().sqlite_code() == SQLITE_CORRUPT; }
};

namespace {

// Runs on the committing writer's thread, inside its COMMIT.
int hold_commit(void* context) {
    auto& shared = *static_cast<Shared*>(context);
    std::unique_lock lock(shared.mutex);
    if (shared.holding) shared.answered.wait(lock, [&] { return shared.answer.has_value() || shared.ending; });
    // Errors other than SQLITE_CORRUPT let the commit pass. On damage the nonzero return makes
    // SQLite roll the transaction back, and closing the writer no longer checkpoints the WAL into
    // the file.
    if (!shared.damaged_locked()) return 0;
    (void)sqlite3_db_config(shared.writer, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    return 1;
}

void run(Shared& shared) {
    auto answer = [&]() -> StorageResult<void> {
        auto own = QV_TRY(setup::open_for_check(shared.file));
        {
            // Looking at ending and publishing the handle under one lock leaves no gap: end()
            // either finds a handle to interrupt or has stopped the check here.
            std::lock_guard lock(shared.mutex);
            if (shared.ending) return quorvane_support::fail(StorageError::sqlite(SQLITE_INTERRUPT, "interrupted"));
            shared.reading = own.handle();
        }
        auto checked = setup::check_on(own);
        // reading is cleared before `own` is destroyed on return, so end() cannot interrupt a
        // closed connection.
        std::lock_guard lock(shared.mutex);
        shared.reading = nullptr;
        return checked;
    }();
    // An interrupted check found nothing: it answers only by its ending.
    if (!answer && (answer.error().sqlite_code() & 0xff) == SQLITE_INTERRUPT) {
        std::lock_guard lock(shared.mutex);
        shared.answered.notify_all();
        return;
    }
    // Called without the mutex and before the answer is stored, so waiters wake after it has
    // returned. It must not call wait(), which would wait for that very answer, nor end(), which
    // would join its own thread.
    if (shared.told) shared.told(answer);
    std::lock_guard lock(shared.mutex);
    shared.answer = std::move(answer);
    shared.answered.notify_all();
}

}  // namespace
}  // namespace page_checking

std::unique_ptr<PageCheck> PageCheck::start(Connection& writer, Told told) {
    const char* file = sqlite3_db_filename(writer.handle(), "main");
    // An in-memory or temporary database has no file for a second connection to open.
    if (file == nullptr || *file == '\0') return nullptr;
    auto shared = std::make_shared<page_checking::Shared>();
    shared->file = file;
    shared->told = std::move(told);
    shared->writer = writer.handle();
    return std::unique_ptr<PageCheck>(new PageCheck(std::move(shared), writer));
}

PageCheck::PageCheck(std::shared_ptr<page_checking::Shared> shared, Connection& writer)
    : shared_(std::move(shared)), writer_(writer.handle()) {
    (void)sqlite3_commit_hook(writer_, &page_checking::hold_commit, shared_.get());
    // The thread holds its own reference to Shared; the hook has a bare pointer, which shared_
    // keeps valid until end() takes the hook off.
    shared_->thread = std::thread([shared = shared_] { page_checking::run(*shared); });
}

PageCheck::~PageCheck() { end(); }

void PageCheck::hold_commits() noexcept { shared_->holding = true; }

StorageResult<void> PageCheck::wait() const {
    std::unique_lock lock(shared_->mutex);
    shared_->answered.wait(lock, [&] { return shared_->answer.has_value() || shared_->ending; });
    if (shared_->answer) return *shared_->answer;
    return quorvane_support::fail(StorageError::sqlite(SQLITE_INTERRUPT, "the page check was ended"));
}

bool PageCheck::found_damage() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->damaged_locked();
}

void PageCheck::end() noexcept {
    if (ended_) return;
    ended_ = true;
    {
        std::lock_guard lock(shared_->mutex);
        shared_->ending = true;
        if (shared_->reading != nullptr) sqlite3_interrupt(shared_->reading);
        shared_->answered.notify_all();
    }
    // Joined outside the lock, because run() needs the mutex to finish.
    if (shared_->thread.joinable()) shared_->thread.join();
    (void)sqlite3_commit_hook(writer_, nullptr, nullptr);
}

}  // namespace quorvane_storage
