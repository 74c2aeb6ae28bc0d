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

// Stored vectors held for many scans: one flat block of values, each row's
// id, its place in the block and its sum of squares (summed as `cosine` sums
// it, so a score from the table is bit for bit the one `cosine` gives).
class Table {
public:
    Table() = default;
    explicit Table(const std::vector<Row>& rows);

    std::size_t size() const noexcept { return ids_.size(); }
    bool empty() const noexcept { return ids_.empty(); }
    const Uuid& id(std::size_t i) const { return ids_[i]; }
    std::span<const float> values(std::size_t i) const {
        return {values_.data() + starts_[i], starts_[i + 1] - starts_[i]};
    }
    float squares(std::size_t i) const { return squares_[i]; }

private:
    std::vector<Uuid> ids_;
    std::vector<float> values_;
    std::vector<std::size_t> starts_{0};
    std::vector<float> squares_;
};

// `cosine(query, table row i)` for every row, in row order.
std::vector<float> scores(std::span<const float> query, const Table& table);

// The k best rows by cosine with `query`; empty for an empty query or k 0.
std::vector<Scored> top_k_scored(std::span<const float> query, const std::vector<Row>& rows, std::size_t k);
std::vector<Scored> top_k_scored(std::span<const float> query, const Table& table, std::size_t k);

}  // namespace quorvane_ask::search::vector
