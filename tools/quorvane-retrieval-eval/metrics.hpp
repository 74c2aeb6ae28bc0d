// The ranking measures of the evaluation, over one ranked list of ids and the
// graded judgements of one query (grade > 0 is relevant).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace retrieval_eval {

using Grades = std::map<std::string, int>;

// Share of the relevant ids found in the first k. With grades a=2, b=1, c=0 and ranking b, x, c,
// two are relevant and one is found, giving 0.5. Without relevant ids it returns 0 rather than
// dividing by zero.
inline double recall_at(const std::vector<std::string>& ranked, const Grades& grades, std::size_t k) {
    std::size_t relevant = 0, found = 0;
    for (const auto& [id, grade] : grades) relevant += grade > 0;
    if (relevant == 0) return 0.0;
    for (std::size_t i = 0; i < ranked.size() && i < k; ++i) {
        const auto at = grades.find(ranked[i]);
        found += at != grades.end() && at->second > 0;
    }
    return static_cast<double>(found) / static_cast<double>(relevant);
}

// Only the first relevant id counts: at index 2 it gives 1/3, and past k it gives 0.
inline double reciprocal_rank_at(const std::vector<std::string>& ranked, const Grades& grades, std::size_t k) {
    for (std::size_t i = 0; i < ranked.size() && i < k; ++i) {
        const auto at = grades.find(ranked[i]);
        if (at != grades.end() && at->second > 0) return 1.0 / static_cast<double>(i + 1);
    }
    return 0.0;
}

// Gains 2^grade - 1, discounted by log2(rank + 1).
inline double ndcg_at(const std::vector<std::string>& ranked, const Grades& grades, std::size_t k) {
    auto gain = [](int grade) { return grade > 0 ? std::exp2(grade) - 1.0 : 0.0; };
    double dcg = 0.0;
    for (std::size_t i = 0; i < ranked.size() && i < k; ++i) {
        const auto at = grades.find(ranked[i]);
        // `i` starts at 0, hence the 2: first place divides by log2(2) = 1. Grade 2 gains 3, so in
        // third place it adds 3 / log2(4) = 1.5.
        if (at != grades.end()) dcg += gain(at->second) / std::log2(static_cast<double>(i) + 2.0);
    }
    std::vector<int> ideal;
    for (const auto& [id, grade] : grades) ideal.push_back(grade);
    // Sorting through reverse iterators puts the highest grades first, the best order possible.
    std::sort(ideal.rbegin(), ideal.rend());
    double best = 0.0;
    for (std::size_t i = 0; i < ideal.size() && i < k; ++i) best += gain(ideal[i]) / std::log2(static_cast<double>(i) + 2.0);
    return best > 0.0 ? dcg / best : 0.0;
}

}  // namespace retrieval_eval
