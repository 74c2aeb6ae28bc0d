/*
 * Chooses which pool positions to keep and orders them by fusing two rankings, the reranker's and
 * the pool's own. Scores decide membership of the confident band, a leading run within a margin of
 * the best score; the fused keys then decide order inside the band and inside the remainder, never
 * across the two. The scoped variant builds its band from in-scope positions and fills up from the
 * full score order. Positions index `scores` and `texts` alike, and a Selection's band counts
 * entries at the front of its ordering.
 */
#include "quorvane_ask/rerank/select.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "search/script.hpp"

namespace quorvane_ask::rerank::select {
namespace {

using search::script::Script;

// Damps the gap between neighbouring ranks: first and second place differ by 1/61 - 1/62, about
// 0.00026.
constexpr double rank_constant = 60.0;

// With margin 1 and floor 0.5, a best score of 3 gives 2, and a best of 1 gives 0.5. fmax ignores
// a NaN operand, so a NaN best leaves the floor.
float threshold_of(float best, float margin, float floor) { return std::fmax(best - margin, floor); }

// The length of the leading run of `positions` scoring at least `threshold`.
std::size_t leading_run(std::span<const std::size_t> positions, std::span<const float> scores, float threshold) {
    // A NaN score fails the comparison and ends the run.
    std::size_t run = 0;
    while (run < positions.size() && scores[positions[run]] >= threshold) ++run;
    return run;
}

// Fallback when scores or texts do not match the pool: the first `cap` positions in pool order.
std::vector<std::size_t> retrieval_order(std::size_t n, std::size_t cap) {
    std::vector<std::size_t> out(std::min(cap, n));
    std::iota(out.begin(), out.end(), std::size_t{0});
    return out;
}

}  // namespace

// Positions by falling score, with equal scores kept in pool order by the stable sort.
std::vector<std::size_t> ce_order(std::span<const float> scores) {
    std::vector<std::size_t> order(scores.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const bool nan_a = std::isnan(scores[a]);
        const bool nan_b = std::isnan(scores[b]);
        // NaN goes ahead of every number and two NaNs are equal; plain `>` would break the strict
        // weak ordering the sort requires.
        if (nan_a || nan_b) return nan_a && !nan_b;
        return scores[a] > scores[b];
    });
    return order;
}

// Ranks start at 1; a position absent from `order` keeps 0.
std::vector<std::uint32_t> ce_ranks(std::size_t n, std::span<const std::size_t> order) {
    std::vector<std::uint32_t> ranks(n, 0);
    for (std::size_t p = 0; p < order.size(); ++p) ranks[order[p]] = static_cast<std::uint32_t>(p + 1);
    return ranks;
}

std::vector<double> fused_keys(std::size_t n, std::span<const std::string> texts, std::string_view question,
                               std::span<const std::size_t> order, float script_weight) {
    const auto ranks = ce_ranks(n, order);
    const bool bonus = script_weight > 0.0f;
    const Script question_script = bonus ? Script::dominant(question) : Script(Script::Other);
    std::vector<double> keys(n);
    for (std::size_t i = 0; i < n; ++i) {
        // The pool index itself serves as the retrieval rank. Position 0 at reranker rank 3 gets
        // 1/63 + 1/61, about 0.0323. The two terms together never exceed 2/61, about 0.0328, so a
        // script bonus larger than that outweighs them.
        keys[i] = 1.0 / (rank_constant + ranks[i]) + 1.0 / (rank_constant + static_cast<double>(i + 1));
        if (bonus && i < texts.size() && Script::dominant(texts[i]) == question_script)
            keys[i] += static_cast<double>(script_weight);
    }
    return keys;
}

// Sorts the band and the remainder separately and joins them, so no fused key can lift a note over
// the band's edge. The script bonus applies only when there is a band.
std::vector<std::size_t> fused_ordering(std::span<const std::size_t> first, std::span<const std::size_t> second,
                                        std::size_t n, std::span<const std::string> texts, float script_weight,
                                        std::string_view question, std::span<const std::size_t> order) {
    const bool banded = !first.empty();
    const auto keys = fused_keys(n, texts, question, order, banded ? script_weight : 0.0f);
    const auto ranks = ce_ranks(n, order);
    auto before = [&](std::size_t a, std::size_t b) {
        // Mirrored ranks tie exactly: reranker 1 with pool 3 equals reranker 3 with pool 1, both
        // 1/61 + 1/63. With a band the earlier pool position wins, without one the better reranker
        // rank.
        if (keys[a] != keys[b]) return keys[a] > keys[b];
        return banded ? a < b : ranks[a] < ranks[b];
    };
    std::vector<std::size_t> out(first.begin(), first.end());
    std::stable_sort(out.begin(), out.end(), before);
    std::vector<std::size_t> rest(second.begin(), second.end());
    std::stable_sort(rest.begin(), rest.end(), before);
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
}

Selection select_fused_indices(std::size_t n, std::span<const float> scores, std::span<const std::string> texts,
                               std::string_view question, std::size_t cap, float margin, float floor,
                               float script_weight) {
    if (n == 0 || cap == 0) return {};
    if (scores.size() != n || texts.size() != n) return {retrieval_order(n, cap), 0};
    const auto order = ce_order(scores);
    // The cap is applied by score before fusing, so a note outside the best `cap` scores cannot
    // return through a good pool position.
    const std::span<const std::size_t> top(order.data(), std::min(cap, n));
    const std::size_t band = leading_run(top, scores, threshold_of(scores[order.front()], margin, floor));
    return {fused_ordering(top.first(band), top.subspan(band), n, texts, script_weight, question, order), band};
}

Selection select_scoped_fused_indices(std::size_t n, std::span<const float> scores,
                                      std::span<const std::string> texts, std::string_view question,
                                      std::size_t cap, float margin, float floor, float script_weight,
                                      const std::function<bool(std::size_t)>& in_scope) {
    if (n == 0 || cap == 0) return {};
    if (scores.size() != n || texts.size() != n) return {retrieval_order(n, cap), 0};
    const auto order = ce_order(scores);
    auto scoped = select_scoped_indices(order, in_scope);
    // With nothing in scope the scope is ignored rather than returning an empty selection.
    if (scoped.empty()) return select_fused_indices(n, scores, texts, question, cap, margin, floor, script_weight);
    // The best in-scope score sets the threshold, so a stronger note outside the scope does not
    // shrink the band.
    const float threshold = threshold_of(scores[scoped.front()], margin, floor);
    scoped.resize(std::min(leading_run(scoped, scores, threshold), cap));
    std::vector<std::size_t> rest;
    // Fills up to the cap by score, in scope or not. With score order 4, 0, 2, 1, cap 3 and only
    // position 0 in the band, the remainder is 4 and 2, and 4 stays behind 0 despite its higher
    // score.
    for (std::size_t p : order) {
        if (rest.size() + scoped.size() >= cap) break;
        if (std::find(scoped.begin(), scoped.end(), p) == scoped.end()) rest.push_back(p);
    }
    return {fused_ordering(scoped, rest, n, texts, script_weight, question, order), scoped.size()};
}

std::vector<std::size_t> select_scoped_indices(std::span<const std::size_t> order,
                                               const std::function<bool(std::size_t)>& in_scope) {
    std::vector<std::size_t> out;
    for (std::size_t p : order)
        if (in_scope(p)) out.push_back(p);
    return out;
}

}  // namespace quorvane_ask::rerank::select
