/*
 * Reduces the reports of a merge and of a replacement to one shape, so that what follows the
 * switch need not know which of them ran.
 */
#include "sync_client/moves/rebound.hpp"

namespace quorvane::sync_client::moves {

Rebound Rebound::of(const quorvane_sync::backup::merge::MergeReport& merged) {
    Rebound rebound;
    if (merged.retired) {
        LeftIdentity left{merged.retired->device, merged.retired->relay_row};
        // Only the row is cleared; the retired device is still reported.
        if (merged.retired_row_removed) left.row.reset();
        rebound.retired = std::move(left);
    }
    if (merged.relay_row) rebound.relay_row = merged.relay_row->value;
    // Either is enough: 3 seeded without an adopted snapshot gives true, 0 seeded and none adopted
    // gives false.
    rebound.seeded_or_bootstrapped = merged.adopted.has_value() || merged.seeds.seeded > 0;
    rebound.first_pass = merged.failure;
    return rebound;
}

Rebound Rebound::of(const quorvane_sync::backup::replace::Replaced& replaced) {
    Rebound rebound;
    if (replaced.emptied.retired)
        rebound.retired = LeftIdentity{replaced.emptied.retired->device, replaced.emptied.retired->relay_row};
    if (replaced.state) rebound.relay_row = replaced.state->relay_device;
    // A replacement that did not drive counts as false, as does a drive that adopted nothing.
    rebound.seeded_or_bootstrapped = replaced.driven && replaced.driven->adopted.has_value();
    rebound.first_pass = replaced.drive_failure;
    return rebound;
}

}  // namespace quorvane::sync_client::moves
