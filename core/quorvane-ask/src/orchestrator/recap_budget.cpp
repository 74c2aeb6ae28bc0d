/*
 * Prices recap entries in estimated tokens and drops entries, plain notes first, until the list
 * fits a budget.
 */
#include <algorithm>

#include "composer/budget.hpp"
#include "quorvane_ask/orchestrator/structural_execution.hpp"

namespace quorvane_ask::orchestrator {

namespace {
// What the recap prompt spends on an entry besides its text: its number,
// kind, dates and category.
constexpr std::uint64_t kEntryFraming = 25;
}  // namespace

std::uint64_t cost(std::string_view text) {
    return kEntryFraming + composer::budget::estimated_tokens(text);
}

std::uint64_t cost(const Entry& entry) {
    return cost(entry.text);
}

// Works on a copy and stops at one entry, so a single entry above the budget is still returned. An
// empty list comes back empty with nothing removed.
std::pair<std::vector<Entry>, std::size_t> budgeted_recap(
    const std::vector<Entry>& entries, std::uint64_t budget,
    const std::function<std::uint64_t(const Entry&)>& cost_of) {
    std::vector<Entry> kept = entries;
    std::vector<std::uint64_t> costs;
    costs.reserve(kept.size());
    std::uint64_t sum = 0;
    for (const Entry& e : kept) {
        costs.push_back(cost_of(e));
        sum += costs.back();
    }
    std::size_t removed = 0;
    // With a budget of 100 and a to-do of 60 before notes of 30 and 40, the sum is 130; dropping
    // the first note gives 100, which fits.
    while (sum > budget && kept.size() > 1) {
        auto victim = std::find_if(kept.begin(), kept.end(), [](const Entry& e) {
            return e.kind == quorvane_storage::domain::EntryKind::Note;
        });
        if (victim == kept.end()) victim = kept.begin();
        // The index is taken before either erase, because costs must lose the same position as
        // kept.
        const auto at = static_cast<std::size_t>(victim - kept.begin());
        sum -= costs[at];
        costs.erase(costs.begin() + static_cast<std::ptrdiff_t>(at));
        kept.erase(victim);
        ++removed;
    }
    return {std::move(kept), removed};
}

}  // namespace quorvane_ask::orchestrator
