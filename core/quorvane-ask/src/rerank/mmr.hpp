// Maximal marginal relevance: picks that are relevant yet unlike those
// already chosen.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

namespace quorvane_ask::rerank::mmr {

// At most `k` candidates in pick order, each maximising
// lambda * relevance - (1 - lambda) * (its greatest similarity to a pick or
// to `chosen`); equal values go to the earlier candidate.
std::vector<std::size_t> select(const std::vector<std::size_t>& candidates,
                                const std::function<float(std::size_t)>& relevance,
                                const std::function<float(std::size_t, std::size_t)>& similarity, std::size_t k,
                                const std::vector<std::size_t>& chosen, float lambda);

}  // namespace quorvane_ask::rerank::mmr
