// What a move's switch did, as far as the move uses it: the sync identity it
// retired (with that identity's relay row unless the switch already removed
// it at the relay), the relay row this device holds now, whether the
// notebook was seeded into the account or bootstrapped from its snapshot,
// and the failure of the first sync pass after the switch, if any.
#pragma once

#include <optional>
#include <string>

#include "quorvane_sync/backup.hpp"
#include "quorvane_sync/relay.hpp"
#include "sync_client/moves/finish_commit.hpp"

namespace quorvane::sync_client::moves {

struct Rebound {
    std::optional<LeftIdentity> retired;
    std::optional<std::string> relay_row;
    bool seeded_or_bootstrapped = false;
    std::optional<quorvane_sync::relay::DriveError> first_pass;

    static Rebound of(const quorvane_sync::backup::merge::MergeReport& merged);
    static Rebound of(const quorvane_sync::backup::replace::Replaced& replaced);
};

}  // namespace quorvane::sync_client::moves
