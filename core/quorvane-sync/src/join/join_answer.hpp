// The join's answer, put together the same way by the whole and the sliced
// join: the first drive's adoption, the replay's reports, then what the
// second drive came to (its failure kept, the replay being written already).
#pragma once

#include <optional>
#include <utility>

#include "quorvane_sync/join/join.hpp"

namespace quorvane_sync::migrate {

inline JoinReconciled join_answer(std::optional<engine::Bootstrapped> first_adoption, const StashReplayed& replayed,
                                  relay::DriveResult<relay::Driven> second) {
    JoinReconciled joined;
    joined.adoption = std::move(first_adoption);
    joined.replay = replayed.replay;
    joined.carried = replayed.carried;
    if (!second) {
        joined.after = std::move(second).error();
        return joined;
    }
    if (second->adopted) joined.adoption = second->adopted;
    joined.caught_up = second->caught_up;
    return joined;
}

}  // namespace quorvane_sync::migrate
