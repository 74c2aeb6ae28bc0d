/*
 * Scores vectors against a query by cosine and picks the best k. Table stores the rows as wide as
 * its first row interleaved in blocks of kLanes, and rows of other lengths one after another in a
 * side list. The scoring loop walks both stores and writes each result at the row's original
 * index, so callers can pair scores with ids by position. The two ranking overloads, with and
 * without a Table, share the same quotient, cut and order.
 */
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
    // Two roots are multiplied instead of taking the root of aa * bb, since that product can
    // overflow a float: 1e20 * 1e20 is infinite, while 1e10 * 1e10 is 1e20.
    const float denominator = std::sqrt(aa) * std::sqrt(bb);
    // Written as a negation so that a NaN denominator also lands here, not only the zero of an
    // all-zero vector.
    if (!(denominator > 0.0f)) return 0.0f;
    // Rounding can carry the quotient of two parallel vectors slightly past 1.
    return std::clamp(dot / denominator, -1.0f, 1.0f);
}

std::vector<Scored> best_k(std::vector<Scored> scored, std::size_t k) {
    // Ids are unique and the order total, so any sort of the best k is the
    // stable sort of them all, cut.
    if (scored.size() > k) {
        // This only gathers the best k in front, in no set order, so the sort below handles k
        // entries instead of all.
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
    ids_.reserve(rows.size());
    squares_.reserve(rows.size());
    place_.reserve(rows.size());
    is_blocked_.reserve(rows.size());
    // The first row alone sets the block width. If it is the odd one out, the remaining rows go to
    // the side list and still get their scores there.
    if (!rows.empty()) width_ = rows.front().second.size();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& [id, values] = rows[i];
        ids_.push_back(id);
        squares_.push_back(sum_of_squares(values));
        if (values.size() == width_) {
            const std::size_t at = blocked_.size();
            // A new block is added when the last one is full, and its unused lanes stay zero. If
            // kLanes were 8 and the width 3, the row with at = 10 would take lane 2 of block 1,
            // its values at offsets 26, 34 and 42.
            if (at % kLanes == 0) blocks_.resize(blocks_.size() + width_ * kLanes, 0.0f);
            // Taken after the resize, which may move the storage.
            float* block = blocks_.data() + (at / kLanes) * width_ * kLanes;
            for (std::size_t d = 0; d < width_; ++d) block[d * kLanes + at % kLanes] = values[d];
            blocked_.push_back(i);
            place_.push_back(at);
            is_blocked_.push_back(true);
        } else {
            place_.push_back(other_rows_.size());
            other_rows_.push_back(i);
            other_values_.insert(other_values_.end(), values.begin(), values.end());
            // Where this row ends is where the next begins; readers take entries k and k + 1 as
            // the bounds of side row k, which needs one entry in front of the first push.
            other_starts_.push_back(other_values_.size());
            is_blocked_.push_back(false);
        }
    }
}

std::vector<float> Table::values(std::size_t i) const {
    // The place is a lane position for a blocked row and an index into the side list for any
    // other, so is_blocked_ must be asked before it is used.
    const std::size_t at = place_[i];
    if (!is_blocked_[i]) {
        return {other_values_.begin() + static_cast<std::ptrdiff_t>(other_starts_[at]),
                other_values_.begin() + static_cast<std::ptrdiff_t>(other_starts_[at + 1])};
    }
    std::vector<float> out(width_);
    const float* block = blocks_.data() + (at / kLanes) * width_ * kLanes;
    for (std::size_t d = 0; d < width_; ++d) out[d] = block[d * kLanes + at % kLanes];
    return out;
}

std::vector<float> scores(std::span<const float> query, const Table& table) {
    constexpr std::size_t kLanes = Table::kLanes;
    std::vector<float> out(table.size(), 0.0f);
    const std::size_t n = query.size();
    if (n == 0) return out;  // an empty pair has no positive norm product
    const float aa = sum_of_squares(query);
    // Any row of another length than the query's scores 0.
    if (n == table.width_) {
        const std::size_t blocks = (table.blocked_.size() + kLanes - 1) / kLanes;
        for (std::size_t b = 0; b < blocks; ++b) {
            const float* block = table.blocks_.data() + b * n * kLanes;
            // Lane l sums row l's products in index order, as `cosine` does.
            float dot[kLanes] = {};
            for (std::size_t d = 0; d < n; ++d) {
                const float x = query[d];
                for (std::size_t l = 0; l < kLanes; ++l) dot[l] += x * block[d * kLanes + l];
            }
            const std::size_t first = b * kLanes;
            // The last block may be partly filled: with 10 rows and 8 lanes, the second block
            // writes 2 results and ignores its 6 padding lanes.
            const std::size_t count = std::min(kLanes, table.blocked_.size() - first);
            for (std::size_t l = 0; l < count; ++l) {
                const std::size_t row = table.blocked_[first + l];
                out[row] = quotient(dot[l], aa, table.squares_[row]);
            }
        }
    }
    for (std::size_t k = 0; k < table.other_rows_.size(); ++k) {
        const std::size_t begin = table.other_starts_[k];
        // Only a query of another length than the block width can match here; rows skipped keep
        // the 0 that out was filled with.
        if (table.other_starts_[k + 1] - begin != n) continue;
        float dot = 0.0f;
        for (std::size_t d = 0; d < n; ++d) dot += query[d] * table.other_values_[begin + d];
        const std::size_t row = table.other_rows_[k];
        out[row] = quotient(dot, aa, table.squares_[row]);
    }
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

// Maps a float to an integer that sorts the same way. Non-negative floats already order by their
// bits; for negative ones the lower 31 bits are flipped, so that a larger magnitude sorts lower:
// -1.0 becomes 0xC07FFFFF and -2.0 the smaller 0xBFFFFFFF. NaN gets a fixed place too, which keeps
// the comparison valid for the sorts, and -0.0 falls just below 0.0.
std::int32_t total_order_key(float value) {
    std::int32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits < 0 ? bits ^ INT32_MAX : bits;
}

bool score_before(const Scored& a, const Scored& b) {
    const auto ka = total_order_key(a.second);
    const auto kb = total_order_key(b.second);
    // Higher scores come first, and equal scores are settled by the larger id.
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
