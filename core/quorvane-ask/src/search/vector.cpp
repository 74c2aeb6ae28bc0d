#include "quorvane_ask/search/vector.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace quorvane_ask::search::vector {

namespace {

float sum_of_squares(std::span<const float> a) {
    float sum = 0.0f;
    for (const float x : a) sum += x * x;
    return sum;
}

// The cosine's last step, from its three sums.
float quotient(float dot, float aa, float bb) {
    const float denominator = std::sqrt(aa) * std::sqrt(bb);
    if (!(denominator > 0.0f)) return 0.0f;
    return std::clamp(dot / denominator, -1.0f, 1.0f);
}

constexpr std::size_t kLanes = 8;

// Eight dot products at once, each summed in index order: the chains are
// independent, so they overlap in the pipeline while every sum stays the one
// a lone loop makes.
void dot_lanes(const float* q, std::size_t n, const float* const* rows, float* out) {
    float d[kLanes] = {};
    for (std::size_t i = 0; i < n; ++i) {
        const float x = q[i];
        for (std::size_t l = 0; l < kLanes; ++l) d[l] += x * rows[l][i];
    }
    for (std::size_t l = 0; l < kLanes; ++l) out[l] = d[l];
}

std::vector<Scored> best_k(std::vector<Scored> scored, std::size_t k) {
    // Ids are unique and the order total, so any sort of the best k is the
    // stable sort of them all, cut.
    if (scored.size() > k) {
        std::nth_element(scored.begin(), scored.begin() + static_cast<std::ptrdiff_t>(k), scored.end(), score_before);
        scored.erase(scored.begin() + static_cast<std::ptrdiff_t>(k), scored.end());
    }
    std::stable_sort(scored.begin(), scored.end(), score_before);
    return scored;
}

}  // namespace

float cosine(std::span<const float> a, std::span<const float> b) {
    if (a.size() != b.size()) return 0.0f;
    float dot = 0.0f;
    float aa = 0.0f;
    float bb = 0.0f;
    for (std::size_t i = 0; i < a.size(); ++i) {
        dot += a[i] * b[i];
        aa += a[i] * a[i];
        bb += b[i] * b[i];
    }
    return quotient(dot, aa, bb);
}

Table::Table(const std::vector<Row>& rows) {
    std::size_t total = 0;
    for (const auto& row : rows) total += row.second.size();
    ids_.reserve(rows.size());
    starts_.reserve(rows.size() + 1);
    squares_.reserve(rows.size());
    values_.reserve(total);
    for (const auto& [id, values] : rows) {
        ids_.push_back(id);
        values_.insert(values_.end(), values.begin(), values.end());
        starts_.push_back(values_.size());
        squares_.push_back(sum_of_squares(values));
    }
}

std::vector<float> scores(std::span<const float> query, const Table& table) {
    std::vector<float> out(table.size(), 0.0f);
    const float aa = sum_of_squares(query);
    const std::size_t n = query.size();
    if (n == 0) return out;  // an empty pair has no positive norm product
    // Rows of the query's length go eight at a time; any other length scores 0.
    std::size_t lane = 0;
    std::size_t at[kLanes];
    const float* rows[kLanes];
    float dots[kLanes];
    const auto flush = [&](std::size_t count) {
        for (std::size_t l = count; l < kLanes; ++l) rows[l] = rows[0];
        dot_lanes(query.data(), n, rows, dots);
        for (std::size_t l = 0; l < count; ++l) out[at[l]] = quotient(dots[l], aa, table.squares(at[l]));
    };
    for (std::size_t i = 0; i < table.size(); ++i) {
        const auto values = table.values(i);
        if (values.size() != n) continue;
        at[lane] = i;
        rows[lane] = values.data();
        if (++lane == kLanes) {
            flush(kLanes);
            lane = 0;
        }
    }
    if (lane > 0) flush(lane);
    return out;
}

std::vector<Scored> top_k_scored(std::span<const float> query, const Table& table, std::size_t k) {
    if (query.empty() || k == 0) return {};
    const auto each = scores(query, table);
    std::vector<Scored> scored;
    scored.reserve(table.size());
    for (std::size_t i = 0; i < table.size(); ++i) scored.emplace_back(table.id(i), each[i]);
    return best_k(std::move(scored), k);
}

std::int32_t total_order_key(float value) {
    std::int32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits < 0 ? bits ^ INT32_MAX : bits;
}

bool score_before(const Scored& a, const Scored& b) {
    const auto ka = total_order_key(a.second);
    const auto kb = total_order_key(b.second);
    if (ka != kb) return ka > kb;
    return a.first > b.first;
}

std::vector<Scored> top_k_scored(std::span<const float> query, const std::vector<Row>& rows, std::size_t k) {
    if (query.empty() || k == 0) return {};
    std::vector<Scored> scored;
    scored.reserve(rows.size());
    for (const auto& [id, values] : rows) scored.emplace_back(id, cosine(query, values));
    return best_k(std::move(scored), k);
}

}  // namespace quorvane_ask::search::vector
