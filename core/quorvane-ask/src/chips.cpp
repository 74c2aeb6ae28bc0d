/*
 * Maps starter chips to their wire names, and a question's plan back to the chip it corresponds
 * to, if there is one.
 */
#include "quorvane_ask/chips.hpp"

#include <array>

namespace quorvane_ask {

std::string_view StarterChipKey::wire_name() const {
    // Indexed by the enumerator's numeric value, so the names must keep the enumerators' order.
    constexpr std::array<std::string_view, 6> names = {
        "briefing", "stillOpen", "summarizeWeek", "overdue", "dueThisWeek", "finishedThisWeek"};
    return names[static_cast<std::size_t>(value)];
}

std::optional<StarterChipKey> StarterChipKey::from_plan(const planner::AskPlan& plan) {
    namespace p = planner::plan;
    if (std::holds_alternative<p::Briefing>(plan)) return StarterChipKey{Briefing};
    if (std::holds_alternative<p::OpenItems>(plan)) return StarterChipKey{StillOpen};
    if (std::holds_alternative<p::Summary>(plan)) return StarterChipKey{SummarizeWeek};
    if (const auto* due = std::get_if<p::Due>(&plan)) {
        const std::string& label = due->period.label;
        // Any due period whose label doesn't start with "overdue" counts as DueThisWeek, whatever
        // its length.
        return StarterChipKey{label.starts_with("overdue") ? Overdue : DueThisWeek};
    }
    if (std::holds_alternative<p::Completed>(plan)) return StarterChipKey{FinishedThisWeek};
    return std::nullopt;
}

}  // namespace quorvane_ask
