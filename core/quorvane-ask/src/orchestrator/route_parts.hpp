// What the structural routes share: the question's moment, the unlimited
// read, the post-filter and the finish of a capped list.
#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "quorvane_ask/calendar.hpp"
#include "quorvane_ask/orchestrator/structural_execution.hpp"

namespace quorvane_ask::orchestrator::routes {

using quorvane_storage::domain::Timestamp;

// SQLite reads a negative LIMIT as no limit at all.
inline constexpr std::int64_t kNoLimit = -1;
inline constexpr std::uint64_t kUncapped = std::numeric_limits<std::uint64_t>::max();

calendar::ZonedDateTime zoned_now(const AskSettings& settings);
Timestamp now_of(const AskSettings& settings);
// The first instant of the question's local day.
calendar::ZonedDateTime today_start(const AskSettings& settings);

quorvane_storage::domain::EntryKind entry_kind(planner::category::KindFilter kind);

// An id the router read from the question; none when it is no id at all.
std::optional<Uuid> category_uuid(const std::optional<std::string>& id);

// The exclusions, then the question's category.
std::vector<Entry> post_filter(std::vector<Entry> entries, const std::vector<std::string>& excluded,
                               const std::map<std::string, std::string>& names,
                               const std::optional<std::string>& category_filter);

// Counts the overdue entries and the total of the whole list, then keeps
// the first `list_cap`.
ListTotal finish_list(std::vector<Entry>& entries, const AskSettings& settings);

void keep_first(std::vector<Entry>& entries, std::uint64_t n);

StorageResult<RouteEntries> category_route(const AskSettings& settings, Connection& conn,
                                           const planner::plan::Category& plan,
                                           std::optional<planner::category::KindFilter> kind,
                                           const std::vector<std::string>& excluded,
                                           const std::map<std::string, std::string>& names);

StorageResult<RouteEntries> notebook_route(const AskSettings& settings, Connection& conn,
                                           const planner::plan::Notebook& plan);

}  // namespace quorvane_ask::orchestrator::routes
