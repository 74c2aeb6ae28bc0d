// The seeding's slices under a long log: each slice writes thousands of
// pages of metadata, outbox and held rows, so at the writer's own mark about
// every third slice would copy the log back and sync the file inside its
// writer turn, with a save waiting behind it. Held from the first slice to
// the last, a longer mark leaves that copy to the checkpointer's thread,
// which every background mark's worth of new log asks again.
#pragma once

#include "held_long_log.hpp"
#include "quorvane_sync/migrate/migrate_sliced.hpp"

namespace quorvane_sync::migrate {

// The log's length, in pages (about 250 MiB), at which the writer copies it
// back itself while the slices run: several times what the checkpointer's
// thread leaves behind it between two of its passes at 100,000 notes.
inline constexpr int kSeedingLogPages = 64'000;

inline HeldLongLog seeding_long_log(const LendWriter& lend) {
    return HeldLongLog(kSeedingLogPages, [&lend](const std::function<void(quorvane_storage::Connection&)>& step) {
        return lend([&](engine::Engine&, quorvane_storage::Connection& conn) -> SyncResult<void> {
                   step(conn);
                   return {};
               })
            .has_value();
    });
}

}  // namespace quorvane_sync::migrate
