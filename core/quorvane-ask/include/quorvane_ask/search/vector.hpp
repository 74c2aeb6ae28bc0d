// Vector scoring: the one cosine of retrieval and ranking, and the exhaustive
// top-k scan over stored embeddings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <quorvane_storage/domain.hpp>
#include <span>
#include <utility>
#include <vector>

namespace quorvane_ask::search::vector {

using quorvane_storage::domain::Uuid;
using Row = std::pair<Uuid, std::vector<float>>;
using Scored = std::pair<Uuid, float>;

// In f32: 0 for vectors of different lengths or without a positive norm
// product, otherwise the quotient clamped to [-1, 1].
float cosine(std::span<const float> a, std::span<const float> b);

// A key that orders every f32 (NaN included) by IEEE total order.
std::int32_t total_order_key(float value);

// Score descending under the total order (a NaN sorts first), equal scores by
// id descending. A strict weak order for every input.
bool score_before(const Scored& a, const Scored& b);

// The k best rows by cosine with `query`; empty for an empty query or k 0.
std::vector<Scored> top_k_scored(std::span<const float> query, const std::vector<Row>& rows, std::size_t k);

}  // namespace quorvane_ask::search::vector
