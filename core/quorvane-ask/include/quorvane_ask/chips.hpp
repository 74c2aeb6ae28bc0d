// The starter chip a plan maps to, so that a typed question can light the
// chip that asks the same.
#pragma once

#include <optional>
#include <string_view>

#include "quorvane_ask/planner/plan.hpp"

namespace quorvane_ask {

struct StarterChipKey {
    enum Value { Briefing, StillOpen, SummarizeWeek, Overdue, DueThisWeek, FinishedThisWeek };
    Value value = Briefing;

    // briefing, openItems, summary, due and completed plans have a chip; a
    // due plan whose label begins with "overdue" is the overdue chip.
    static std::optional<StarterChipKey> from_plan(const planner::AskPlan& plan);
    // "briefing", "stillOpen", "summarizeWeek", "overdue", "dueThisWeek", "finishedThisWeek".
    std::string_view wire_name() const;

    friend bool operator==(StarterChipKey, StarterChipKey) = default;
};

}  // namespace quorvane_ask
