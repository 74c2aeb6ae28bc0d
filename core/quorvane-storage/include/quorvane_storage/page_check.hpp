// The page check of a notebook run beside its writer, so that opening a
// large notebook does not wait for every page to be read.
//
// The check (setup::check_file: a read-only connection of its own, which
// never checkpoints or removes a log) runs on a thread of its own while the
// writer opens and answers reads. Once the caller asks it to hold commits,
// every commit of the writer waits for the answer (a commit hook), so no
// note lands in a file not yet known to be whole; once the check has found
// damage, no commit goes through at all: each is rolled back and fails with
// SQLITE_CONSTRAINT_COMMITHOOK, and the writer is told not to checkpoint as
// it closes. What the writer commits before it holds (its own set-up) goes
// only into the log, which nothing copies into the file before the answer:
// the checkpointer wakes on a thousand pages of new log, and the exit's
// checkpoint waits for the answer.
#pragma once

#include <functional>
#include <memory>

#include "quorvane_storage/error.hpp"
#include "quorvane_storage/sqlite.hpp"

namespace quorvane_storage {

namespace page_checking {
struct Shared;
}

class PageCheck {
public:
    // Told the answer on the check's thread, before any held commit hears
    // it (not told when the check was ended first).
    using Told = std::function<void(const StorageResult<void>&)>;

    // Starts the check of `writer`'s file and takes over the writer's commit
    // hook; none for a notebook in memory. `writer` must stay open until
    // end() (or the destructor) has run, on the writer's thread.
    static std::unique_ptr<PageCheck> start(Connection& writer, Told told = {});

    PageCheck(const PageCheck&) = delete;
    PageCheck& operator=(const PageCheck&) = delete;
    ~PageCheck();

    // From now on every commit of the writer waits for the answer. On the
    // writer's thread.
    void hold_commits() noexcept;

    // Waits for the answer: nothing when every page read back, else the
    // check's failure (SQLITE_CORRUPT with SQLite's first finding for a
    // damaged file). After end() without an answer: SQLITE_INTERRUPT.
    StorageResult<void> wait() const;
    // The answer, when it came: whether the file was found damaged.
    bool found_damage() const;

    // Ends the check, interrupting it when it still reads, joins its thread
    // and gives the writer its commit hook back; commits then go through
    // unheld. Idempotent.
    void end() noexcept;

private:
    PageCheck(std::shared_ptr<page_checking::Shared> shared, Connection& writer);

    std::shared_ptr<page_checking::Shared> shared_;
    sqlite3* writer_;
    bool ended_ = false;
};

}  // namespace quorvane_storage
