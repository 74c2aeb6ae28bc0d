// AskStats: the figures of an aggregate or notebook answer, one of four
// kinds; structural execution fills them and the answer writes their line.
#pragma once

#include <cstdint>
#include <optional>
#include <quorvane_storage/domain.hpp>
#include <string>
#include <variant>
#include <vector>

#include "quorvane_ask/planner/plan.hpp"

namespace quorvane_ask::orchestrator {

struct CategoryCount {
    std::string name;
    std::int64_t notes = 0;
    friend bool operator==(const CategoryCount&, const CategoryCount&) = default;
};

// The figures of an aggregate or notebook answer.
namespace stats {
struct Aggregate {
    planner::AggregateMeasure measure = planner::AggregateMeasure::Count;
    std::string topic;  // as asked
    std::int64_t matches = 0;
    friend bool operator==(const Aggregate&, const Aggregate&) = default;
};
struct NotebookTotal {
    std::int64_t notes = 0;
    friend bool operator==(const NotebookTotal&, const NotebookTotal&) = default;
};
struct NotebookCategories {
    std::vector<CategoryCount> categories;  // in the settings' category order
    friend bool operator==(const NotebookCategories&, const NotebookCategories&) = default;
};
struct NotebookStarted {
    std::int64_t notes = 0;
    std::optional<quorvane_storage::domain::Timestamp> first_note;  // the oldest entry's creation
    friend bool operator==(const NotebookStarted&, const NotebookStarted&) = default;
};
}  // namespace stats
using AskStats = std::variant<stats::Aggregate, stats::NotebookTotal, stats::NotebookCategories,
                              stats::NotebookStarted>;

}  // namespace quorvane_ask::orchestrator
