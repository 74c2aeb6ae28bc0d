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

// Stored vectors held for many scans, with each row's id and sum of squares
// (summed as `cosine` sums it). The rows of the first row's length lie in
// blocks of eight, dimension by dimension, so one pass scores eight rows
// while each row's dot product is still summed in index order: a score from
// the table is bit for bit the one `cosine` gives. Rows of another length
// are kept as they are.
class Table {
public:
    static constexpr std::size_t kLanes = 8;

    Table() = default;
    explicit Table(const std::vector<Row>& rows);

    std::size_t size() const noexcept { return ids_.size(); }
    bool empty() const noexcept { return ids_.empty(); }
    const Uuid& id(std::size_t i) const { return ids_[i]; }
    // Row i's values, copied out of the table.
    std::vector<float> values(std::size_t i) const;

private:
    friend std::vector<float> scores(std::span<const float> query, const Table& table);

    std::vector<Uuid> ids_;
    std::vector<float> squares_;
    std::size_t width_ = 0;                 // the blocked rows' length
    std::vector<std::size_t> blocked_;      // row numbers of the blocked rows, in order
    std::vector<float> blocks_;             // [block][dimension][lane]; a short last block padded with 0
    std::vector<std::size_t> place_;        // per row: its place among the blocked or among the others
    std::vector<bool> is_blocked_;
    std::vector<std::size_t> other_rows_;   // row numbers of the others, in order
    std::vector<std::size_t> other_starts_{0};
    std::vector<float> other_values_;
};

// `cosine(query, table row i)` for every row, in row order.
std::vector<float> scores(std::span<const float> query, const Table& table);

// The k best rows by cosine with `query`; empty for an empty query or k 0.
std::vector<Scored> top_k_scored(std::span<const float> query, const std::vector<Row>& rows, std::size_t k);
std::vector<Scored> top_k_scored(std::span<const float> query, const Table& table, std::size_t k);

}  // namespace quorvane_ask::search::vector
