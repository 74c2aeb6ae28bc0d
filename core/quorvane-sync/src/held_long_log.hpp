// A long log held over a step of many writer turns (the seeding's slices,
// the compaction from its build to its record): while it lives the writer's
// own checkpoint waits for `pages` of log, leaving the copies to the
// checkpointer's thread. It is opened and ended in writer turns, as it sets
// the writer's own marks; the turn that ends it copies back what the thread
// left, so that the next commit past the writer's mark is not a save's.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <utility>

#include "quorvane_storage/checkpointer.hpp"
#include "quorvane_storage/sqlite.hpp"

namespace quorvane_sync {

class HeldLongLog {
public:
    // Runs its argument in a writer turn of its own; false when none could
    // be had.
    using Turn = std::function<bool(const std::function<void(quorvane_storage::Connection&)>&)>;

    HeldLongLog(int pages, Turn turn) : pages_(pages), turn_(std::move(turn)) {}
    HeldLongLog(const HeldLongLog&) = delete;
    HeldLongLog& operator=(const HeldLongLog&) = delete;
    ~HeldLongLog() { end(); }

    // In a writer turn. Where it cannot be opened the writer keeps its own
    // mark, as before.
    void open(quorvane_storage::Connection& conn) {
        if (log_) return;
        if (auto log = quorvane_storage::LongLog::open(conn, pages_)) log_.emplace(std::move(*log));
    }

    // In the writer turn that ends it.
    void end_in(quorvane_storage::Connection& conn) {
        if (!log_) return;
        log_.reset();
        quorvane_storage::checkpoint_past_writer_mark(conn);
    }

    // Between two writer turns: the log copied back by the checkpointer's
    // thread once it is `past_pages` long, waiting `most` at the longest.
    void copy_back(int past_pages, std::chrono::milliseconds most) const {
        if (log_) (void)log_->copy_back(past_pages, most);
    }

    // Where no turn of the step ended it (one failed, or the writer could not
    // be had): in a turn of its own, else only the mark comes back.
    void end() {
        if (!log_) return;
        const bool ran = turn_([&](quorvane_storage::Connection& conn) { end_in(conn); });
        if (ran || !log_) return;
        log_->keep_file_cap();
        log_.reset();
    }

private:
    int pages_;
    Turn turn_;
    std::optional<quorvane_storage::LongLog> log_;
};

}  // namespace quorvane_sync
