/*
 * Picks greedily: each round scores the candidates still open by relevance less redundancy, takes
 * the best, and then raises the redundancy of the others by their similarity to it. Because the
 * highest similarity so far is kept per candidate, each round compares them with the newest pick
 * only.
 */
#include "rerank/mmr.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quorvane_ask::rerank::mmr {

std::vector<std::size_t> select(const std::vector<std::size_t>& candidates,
                                const std::function<float(std::size_t)>& relevance,
                                const std::function<float(std::size_t, std::size_t)>& similarity, std::size_t k,
                                const std::vector<std::size_t>& chosen, float lambda) {
    if (candidates.empty() || k == 0) return {};
    // With this lambda redundancy has no weight and everything fits, so the candidates come back
    // in their given order, not sorted by relevance.
    if (lambda >= 1.0f && candidates.size() <= k && chosen.empty()) return candidates;
    std::vector<float> redundancy(candidates.size(), 0.0f);
    if (!chosen.empty()) {
        for (std::size_t c = 0; c < candidates.size(); ++c) {
            float most = -std::numeric_limits<float>::infinity();
            for (std::size_t s : chosen) most = std::fmax(most, similarity(candidates[c], s));
            // fmax passes over NaN, so the start value remains if no similarity was a number; 0
            // then stands for no redundancy.
            redundancy[c] = std::isfinite(most) ? most : 0.0f;
        }
    }
    std::vector<bool> picked(candidates.size(), false);
    std::vector<std::size_t> out;
    const std::size_t want = std::min(candidates.size(), k);
    while (out.size() < want) {
        std::size_t best = candidates.size();
        float best_value = 0.0f;
        for (std::size_t c = 0; c < candidates.size(); ++c) {
            if (picked[c]) continue;
            // With lambda 0.5, relevances 0.9, 0.8 and 0.5, and similarities to the first pick of
            // 0.9 and 0.1, the second round scores -0.05 and 0.20, so the third candidate wins.
            const float value = lambda * relevance(candidates[c]) - (1.0f - lambda) * redundancy[c];
            // A NaN value never displaces a pick, but the first candidate still
            // stands so that every round picks one.
            if (best == candidates.size() || value > best_value) {
                best = c;
                best_value = value;
            }
        }
        picked[best] = true;
        out.push_back(candidates[best]);
        for (std::size_t c = 0; c < candidates.size(); ++c)
            if (!picked[c]) redundancy[c] = std::fmax(redundancy[c], similarity(candidates[c], candidates[best]));
    }
    return out;
}

}  // namespace quorvane_ask::rerank::mmr
