// Choosing the notes an answer is built from once the cross-encoder has
// scored the pool: the confident band, the fused order within the band and
// within the rest, and the grouping of near-duplicate notes. Candidates are
// addressed by their position in the pool, which arrives in retrieval order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane_ask::rerank::select {

// `ordering` holds min(cap, n) positions; its first `band` are confident.
struct Selection {
    std::vector<std::size_t> ordering;
    std::size_t band = 0;
    friend bool operator==(const Selection&, const Selection&) = default;
};

// Positions by score, highest first; a NaN score sorts ahead of every number
// and equal scores keep the lower position first.
std::vector<std::size_t> ce_order(std::span<const float> scores);

// The 1-based place of each position in `order`; 0 for a position absent.
std::vector<std::uint32_t> ce_ranks(std::size_t n, std::span<const std::size_t> order);

// 1/(60 + CE rank) + 1/(60 + retrieval rank), plus `script_weight` for a text
// in the question's script when the weight is positive.
std::vector<double> fused_keys(std::size_t n, std::span<const std::string> texts, std::string_view question,
                               std::span<const std::size_t> order, float script_weight);

// `first` then `second`, each sorted by fused key, larger first. Without a
// band the script bonus is dropped and equal keys go to the better CE rank;
// with one, to the better retrieval rank.
std::vector<std::size_t> fused_ordering(std::span<const std::size_t> first, std::span<const std::size_t> second,
                                        std::size_t n, std::span<const std::string> texts, float script_weight,
                                        std::string_view question, std::span<const std::size_t> order);

Selection select_fused_indices(std::size_t n, std::span<const float> scores, std::span<const std::string> texts,
                               std::string_view question, std::size_t cap, float margin, float floor,
                               float script_weight);

// The band drawn from in-scope candidates only; the places after it go to the
// best of all candidates. Nothing in scope gives the plain selection.
Selection select_scoped_fused_indices(std::size_t n, std::span<const float> scores,
                                      std::span<const std::string> texts, std::string_view question,
                                      std::size_t cap, float margin, float floor, float script_weight,
                                      const std::function<bool(std::size_t)>& in_scope);

std::vector<std::size_t> select_scoped_indices(std::span<const std::size_t> order,
                                               const std::function<bool(std::size_t)>& in_scope);

}  // namespace quorvane_ask::rerank::select
