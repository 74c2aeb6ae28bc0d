// The seeding's slices under a long log: each slice writes thousands of
// pages of metadata, outbox and held rows, so at the writer's own mark about
// every third slice would copy the log back and sync the file inside its
// writer turn, with a save waiting behind it. Held from the first slice to
// the last, a longer mark leaves that copy to the checkpointer's thread,
// which every background mark's worth of new log asks again. It is opened
// and ended in writer turns, as it sets the writer's own marks; the turn that
// ends it copies back what the thread left, so that the next commit past the
// writer's mark is not a save's.
#pragma once

#include <optional>

#include "quorvane_storage/checkpointer.hpp"
#include "quorvane_storage/sqlite.hpp"
#include "quorvane_sync/migrate/migrate_sliced.hpp"

namespace quorvane_sync::migrate {

// The log's length, in pages (about 250 MiB), at which the writer copies it
// back itself while the slices run: several times what the checkpointer's
// thread leaves behind it between two of its passes at 100,000 notes.
inline constexpr int kSeedingLogPages = 64'000;

class SeedingLongLog {
public:
    explicit SeedingLongLog(const LendWriter& lend) : lend_(lend) {}
    SeedingLongLog(const SeedingLongLog&) = delete;
    SeedingLongLog& operator=(const SeedingLongLog&) = delete;
    ~SeedingLongLog() { end(); }

    // In a writer turn. Where it cannot be opened the writer keeps its own
    // mark, as before.
    void open(quorvane_storage::Connection& conn) {
        if (log_) return;
        if (auto log = quorvane_storage::LongLog::open(conn, kSeedingLogPages)) log_.emplace(std::move(*log));
    }

    // In the writer turn that ends it.
    void end_in(quorvane_storage::Connection& conn) {
        if (!log_) return;
        log_.reset();
        quorvane_storage::checkpoint_past_writer_mark(conn);
    }

    // Where no slice ended it (one failed, or the writer could not be lent):
    // in a turn of its own.
    void end() {
        if (!log_) return;
        (void)lend_([&](engine::Engine&, quorvane_storage::Connection& conn) -> SyncResult<void> {
            end_in(conn);
            return {};
        });
        if (!log_) return;
        // No writer to end it in: only the mark comes back.
        log_->keep_file_cap();
        log_.reset();
    }

private:
    const LendWriter& lend_;
    std::optional<quorvane_storage::LongLog> log_;
};

}  // namespace quorvane_sync::migrate
