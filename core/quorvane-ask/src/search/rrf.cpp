/*
 * Sums a weighted score for each id across the lists, turns each sum into an integer that orders
 * like the double, and sorts on that. The integer keys give the comparator a strict order even for
 * NaN.
 */
#include "search/rrf.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <unordered_map>

namespace quorvane_ask::search::rrf {
namespace {

// A negative double's raw bits grow with magnitude, so the lower 63 are flipped: -2.0 lands below
// -1.0, and -0.0 becomes -1, just under 0.0.
std::int64_t total_order_key(double value) {
    std::int64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits < 0 ? bits ^ INT64_MAX : bits;
}

}  // namespace

std::vector<Uuid> fuse(const std::vector<std::vector<Uuid>>& lists, const std::vector<double>& weights, double k) {
    std::unordered_map<Uuid, double> totals;
    std::vector<Uuid> order;
    for (std::size_t i = 0; i < lists.size(); ++i) {
        const double weight = i < weights.size() ? weights[i] : 1.0;
        for (std::size_t p = 0; p < lists[i].size(); ++p) {
            auto [at, fresh] = totals.try_emplace(lists[i][p], 0.0);
            if (fresh) order.push_back(lists[i][p]);
            // With k 60 and weight 1, first place adds 1/61; an id repeated in a list adds again.
            at->second += weight / (k + static_cast<double>(p) + 1.0);
        }
    }
    std::vector<std::pair<std::int64_t, Uuid>> keyed;
    keyed.reserve(order.size());
    for (auto& id : order) keyed.emplace_back(total_order_key(totals.at(id)), std::move(id));
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        if (a.first != b.first) return a.first > b.first;
        return a.second > b.second;
    });
    std::vector<Uuid> fused;
    fused.reserve(keyed.size());
    for (auto& [key, id] : keyed) fused.push_back(std::move(id));
    return fused;
}

}  // namespace quorvane_ask::search::rrf
