/*
 * Gathers near-duplicate notes so that the newest of each group leads and the rest follow it
 * directly. The ordering is cut at the band and each part is collapsed by itself, so a note never
 * crosses the band's edge. No position is dropped: absorbed ones stay in the order, and the
 * absorbed lists run parallel to it, empty for each follower.
 */
#include "quorvane_ask/rerank/collapse.hpp"

#include <algorithm>

namespace quorvane_ask::rerank::select {

CollapsedBlock collapse_block(std::span<const std::size_t> block, std::span<const CollapseKey> keys,
                              const PairTest& near_duplicate, const PairTest& veto) {
    std::vector<std::vector<std::size_t>> groups;
    for (std::size_t x : block) {
        // One near member is enough to join, but a single veto from any member keeps x out. If A
        // is near B and B near C, C joins both even when A and C are not near, unless veto(A, C)
        // holds.
        auto accepts = [&](const std::vector<std::size_t>& group) {
            const bool near = std::any_of(group.begin(), group.end(), [&](std::size_t y) { return near_duplicate(y, x); });
            return near && std::none_of(group.begin(), group.end(), [&](std::size_t z) { return veto(z, x); });
        };
        auto home = std::find_if(groups.begin(), groups.end(), accepts);
        if (home == groups.end())
            groups.push_back({x});
        else
            home->push_back(x);
    }
    CollapsedBlock out;
    for (auto& group : groups) {
        // Newest day first; the stable sort keeps the ranked order within a day. Days 5, 9, 9 give
        // the second, the third, then the first.
        std::stable_sort(group.begin(), group.end(),
                         [&](std::size_t a, std::size_t b) { return keys[a].day > keys[b].day; });
        out.order.push_back(group.front());
        out.absorbed.emplace_back(group.begin() + 1, group.end());
        for (std::size_t i = 1; i < group.size(); ++i) {
            out.order.push_back(group[i]);
            out.absorbed.emplace_back();
        }
    }
    return out;
}

Collapsed collapse_near_duplicates_vetoed(const Selection& selection, std::span<const CollapseKey> keys,
                                          const PairTest& near_duplicate, const PairTest& veto) {
    const auto& ordering = selection.ordering;
    if (ordering.size() < 2 || keys.size() < ordering.size())
        return {ordering, std::vector<std::vector<std::size_t>>(ordering.size()), selection.band};
    const std::span<const std::size_t> all(ordering);
    // first() and subspan() need a band within the ordering; the result still carries the band as
    // it was given.
    const std::size_t band = std::min(selection.band, ordering.size());
    Collapsed out{{}, {}, selection.band};
    for (const auto& block : {all.first(band), all.subspan(band)}) {
        auto part = collapse_block(block, keys, near_duplicate, veto);
        out.order.insert(out.order.end(), part.order.begin(), part.order.end());
        for (auto& absorbed : part.absorbed) out.absorbed.push_back(std::move(absorbed));
    }
    return out;
}

}  // namespace quorvane_ask::rerank::select
