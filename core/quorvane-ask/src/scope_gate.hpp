// The category scope gate: a question whose embedding lies clearly nearest
// one category's vector is scoped to that category.
#pragma once

#include <array>
#include <optional>
#include <quorvane_storage/domain.hpp>
#include <span>
#include <utility>
#include <vector>

namespace quorvane_ask::scope_gate {

using Candidate = std::pair<quorvane_storage::domain::Uuid, float>;

// The cosine of the query with every non-empty category vector, in list order.
std::vector<Candidate> semantic_category_scope(
    std::span<const float> query_vector,
    const std::vector<std::pair<quorvane_storage::domain::Uuid, std::vector<float>>>&
        category_vectors);

// The best candidate (the earlier on a tie) when it reaches calibration[5]
// and leads every other category by at least calibration[6].
std::optional<quorvane_storage::domain::Uuid> pick(const std::vector<Candidate>& candidates,
                                                   const std::array<float, 7>& calibration);

}  // namespace quorvane_ask::scope_gate
