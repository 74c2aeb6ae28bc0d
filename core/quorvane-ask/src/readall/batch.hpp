// Cutting a read-all's notes into extraction calls whose expected replies
// each fit one reply budget, in an order that depends only on the notes'
// ids, with batches of about equal size rather than full, full, small.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "quorvane_ask/readall/lines.hpp"

namespace quorvane_ask::readall::batch {

// The record an extraction asks for, in its stored order.
enum class RecordKind : std::uint8_t { Events = 0, Amounts = 1, Items = 2 };

// Positions [start, end) of the notes in batch order.
struct Range {
    std::size_t start = 0;
    std::size_t end = 0;
    friend bool operator==(const Range&, const Range&) = default;
};

// The estimated reply tokens one batch may cause.
inline constexpr std::uint64_t reply_budget = 4032;

std::uint64_t fnv1a_64(std::string_view bytes);
// Positions sorted by (hash of the id, position).
std::vector<std::size_t> batch_order(const std::vector<lines::LeanNote>& notes);
// The reply one note may cause, capped at the budget.
std::uint64_t note_cost(const lines::LeanNote& note, RecordKind kind);
// Ranges covering `notes` (already in batch order) in order, none empty.
std::vector<Range> batches(const std::vector<lines::LeanNote>& notes, RecordKind kind);

}  // namespace quorvane_ask::readall::batch
