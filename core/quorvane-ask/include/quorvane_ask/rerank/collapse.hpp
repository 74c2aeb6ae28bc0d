// Grouping near-duplicate notes of a selection, the newest note of each group
// leading it. No note is removed and no group spans the band and the rest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "quorvane_ask/rerank/select.hpp"

namespace quorvane_ask::rerank::select {

// One per pool candidate: the note's text and the number of the calendar
// day, in the question's time zone, on which it was created.
struct CollapseKey {
    std::string text;
    std::int64_t day = 0;
};

// Called with a note already in a group first, the note being placed second.
using PairTest = std::function<bool(std::size_t, std::size_t)>;

struct Collapsed {
    std::vector<std::size_t> order;
    std::vector<std::vector<std::size_t>> absorbed;  // parallel to `order`: a leader's other members
    std::size_t band = 0;
    friend bool operator==(const Collapsed&, const Collapsed&) = default;
};

struct CollapsedBlock {
    std::vector<std::size_t> order;
    std::vector<std::vector<std::size_t>> absorbed;
};

CollapsedBlock collapse_block(std::span<const std::size_t> block, std::span<const CollapseKey> keys,
                              const PairTest& near_duplicate, const PairTest& veto);

Collapsed collapse_near_duplicates_vetoed(const Selection& selection, std::span<const CollapseKey> keys,
                                          const PairTest& near_duplicate, const PairTest& veto);

}  // namespace quorvane_ask::rerank::select
