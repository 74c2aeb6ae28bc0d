// The planner's reading of a scope the notebook cannot honour, as an answer
// discloses it.
#pragma once

#include <optional>

#include "planner/unhonoured_scope.hpp"
#include "quorvane_ask/answer.hpp"

namespace quorvane_ask::orchestrator {

std::optional<UnhonouredScope> disclosed_scope(
    const std::optional<planner::v2::UnhonouredScope>& scope);

}  // namespace quorvane_ask::orchestrator
