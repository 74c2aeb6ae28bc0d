#include "quorvane_ask/search/vector.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace quorvane_ask::search::vector {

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
    const float denominator = std::sqrt(aa) * std::sqrt(bb);
    if (!(denominator > 0.0f)) return 0.0f;
    return std::clamp(dot / denominator, -1.0f, 1.0f);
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
    std::stable_sort(scored.begin(), scored.end(), score_before);
    if (scored.size() > k) scored.erase(scored.begin() + static_cast<std::ptrdiff_t>(k), scored.end());
    return scored;
}

}  // namespace quorvane_ask::search::vector
