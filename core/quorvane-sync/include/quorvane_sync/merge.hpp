// Folding ops into an engine state: one total order on every device, last
// writer wins per register, and concurrent note texts kept as conflict copies.
#pragma once

#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "quorvane_sync/op.hpp"
#include "quorvane_sync/state.hpp"

namespace quorvane_sync {

// One write in a register's history: the writing op's hlc and the write's base.
struct LineageEntry {
    Hlc hlc = 0;
    std::optional<Hlc> base;
};

struct LineageKey {
    DocType doc;
    RecordId id;
    std::uint8_t tag = 0;
    friend bool operator==(const LineageKey&, const LineageKey&) = default;
};

struct LineageKeyHash {
    std::size_t operator()(const LineageKey& key) const noexcept;
};

// Per register, every write's entry, sorted by hlc (stable).
using Lineage = std::unordered_map<LineageKey, std::vector<LineageEntry>, LineageKeyHash>;

using KeepWrite = std::function<bool(const Op&, const RegisterWrite&)>;

// By hlc, device id, doc code, record id, then the whole encodings.
std::strong_ordering total_order(const Op& a, const Op& b);

Lineage lineage_of(std::span<const Op> ops, const KeepWrite& keep);

// Merges `ops` in total order; `outside` holds the history of writes known
// from beyond these ops (it helps decide whether a late text was overwritten
// knowingly). Conflict copies are added to the state. Never fails.
void merge_into_beside(State& state, std::span<const Op> ops, const Lineage& outside);
void merge_into(State& state, std::span<const Op> ops);

}  // namespace quorvane_sync
