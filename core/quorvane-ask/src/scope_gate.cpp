/*
 * Scores categories against a question's embedding and picks one only if it wins clearly.
 * semantic_category_scope produces the candidates that pick then judges.
 */
#include "scope_gate.hpp"

#include "quorvane_ask/search/vector.hpp"

namespace quorvane_ask::scope_gate {

std::vector<Candidate> semantic_category_scope(
    std::span<const float> query_vector,
    const std::vector<std::pair<quorvane_storage::domain::Uuid, std::vector<float>>>&
        category_vectors) {
    std::vector<Candidate> out;
    for (const auto& [id, vector] : category_vectors) {
        if (vector.empty()) continue;
        out.emplace_back(id, search::vector::cosine(query_vector, vector));
    }
    return out;
}

std::optional<quorvane_storage::domain::Uuid> pick(const std::vector<Candidate>& candidates,
                                                   const std::array<float, 7>& calibration) {
    if (candidates.empty()) return std::nullopt;
    const Candidate* best = &candidates.front();
    for (const auto& candidate : candidates) {
        // Strictly greater, so the first of equal candidates stays best.
        if (candidate.second > best->second) best = &candidate;
    }
    if (best->second < calibration[5]) return std::nullopt;
    std::optional<float> runner_up;
    for (const auto& candidate : candidates) {
        // Skips by id, so a category listed twice is not its own rival. With a lone category there
        // is no runner-up and only the minimum score counts. For a required lead of 0.05, scores
        // of 0.62 and 0.59 pick nothing.
        if (candidate.first == best->first) continue;
        if (!runner_up || candidate.second > *runner_up) runner_up = candidate.second;
    }
    // A near tie between two categories says the question is not clearly
    // about either, so it stays unscoped.
    if (runner_up && best->second - *runner_up < calibration[6]) return std::nullopt;
    return best->first;
}

}  // namespace quorvane_ask::scope_gate
