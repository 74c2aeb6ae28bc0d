// A merge's import, after its switch: the switch's transaction lists every
// step the import makes (each seed's upsert with its stamping time and mode,
// each deletion sent again, in the order one import would take them), and
// the steps then go in slices, each a short write transaction of its own,
// the writer given back between them. A note's text is read again from its
// row when its step goes in; other records keep their registers in the list.
//
//   in the switch:   auto report = QV_TRY(list_import(engine, inside, seeds, now, plan, floors, resend, behind));
//   after it:        QV_TRY(import_listed(lend, report));
//
// The list goes with the last slice, which also raises the clock to the
// merge's time and sets the merged-back time of a merge back, so a notebook
// whose list is gone holds what one uninterrupted import would have written.
// A list still there (a crash, a sign-out between slices) is finished by the
// next `import_listed` from the steps not done, before anything drives. As in
// seeding, a record written through the engine after the switch is left to
// its own op, and the steps are stamped on a clock of their own, below the
// clock value the switch leaves the notebook's clock at: a note saved
// between two slices moves neither the times of the steps after it nor
// which deletions go again.
#pragma once

#include <span>
#include <vector>

#include "quorvane_storage/domain.hpp"
#include "quorvane_storage/sqlite.hpp"
#include "quorvane_support/result.hpp"
#include "quorvane_sync/engine/engine.hpp"
#include "quorvane_sync/migrate/migrate.hpp"
#include "quorvane_sync/migrate/migrate_sliced.hpp"
#include "quorvane_sync/seed_record.hpp"
#include "quorvane_sync/sync_error.hpp"

namespace quorvane_sync::backup::merge {

// Inside the caller's transaction, on the new engine: the steps of
// `import_records_in` with the same arguments listed, nothing imported yet.
// Answers the seeded and skipped counts.
quorvane_sync::SyncResult<migrate::SeedReport> list_import(engine::Engine& engine, quorvane_storage::Connection& conn,
                                                     std::span<const migrate::SeedRecord> seeds,
                                                     quorvane_storage::domain::Timestamp now,
                                                     const migrate::OnTheAccountMap& plan,
                                                     const migrate::Floors& floors,
                                                     std::span<const migrate::Resend> resend, bool was_behind);

// Whether a merge's import waits.
quorvane_sync::SyncResult<bool> import_waits(quorvane_storage::Connection& conn);

// The listed steps not done yet, in slices on what `lend` lends, each slice
// admitted again; the ops emitted are counted into `report`. Answers whether
// a list was found; with none it does nothing.
quorvane_sync::SyncResult<bool> import_listed(const migrate::LendWriter& lend, migrate::SeedReport& report,
                                        migrate::SliceLimits limits = {});

}  // namespace quorvane_sync::backup::merge
