/*
 * Lengthens a ranked list to a target size with the best-scoring pool entries it does not yet
 * hold. The ranked entries keep their order at the front.
 */
#include "quorvane_ask/rerank/widening.hpp"

#include <algorithm>
#include <unordered_set>

#include <cmath>

namespace quorvane_ask::widening {

std::vector<Entry> extend(const std::vector<Entry>& ranked, const std::vector<Entry>& pool,
                          const std::vector<float>& scores, std::size_t target) {
    if (ranked.size() >= target) return ranked;
    // Comes after the size check, since the unsigned subtraction would wrap for a longer list.
    const std::size_t need = target - ranked.size();
    std::unordered_set<quorvane_storage::domain::Uuid> seen;
    for (const auto& e : ranked) seen.insert(e.id);
    struct Candidate {
        std::size_t at;
        float score;
    };
    std::vector<Candidate> candidates;
    // Scores run parallel to the pool; entries beyond the shorter list are ignored.
    const std::size_t steps = std::min(pool.size(), scores.size());
    for (std::size_t i = 0; i < steps; ++i)
        if (seen.insert(pool[i].id).second) candidates.push_back({i, scores[i]});
    // A NaN score sorts first so that the order stays strict.
    const auto before = [&](const Candidate& a, const Candidate& b) {
        const bool a_nan = std::isnan(a.score);
        const bool b_nan = std::isnan(b.score);
        if (!a_nan && !b_nan && a.score != b.score) return a.score > b.score;
        if (a_nan != b_nan) return a_nan;
        // Equal scores fall back to the larger id, so the result does not depend on the pool's
        // order.
        return pool[a.at].id > pool[b.at].id;
    };
    std::stable_sort(candidates.begin(), candidates.end(), before);
    std::vector<Entry> out = ranked;
    // Too few candidates simply leave the list short of the target.
    for (std::size_t i = 0; i < std::min(need, candidates.size()); ++i) out.push_back(pool[candidates[i].at]);
    return out;
}

}  // namespace quorvane_ask::widening
