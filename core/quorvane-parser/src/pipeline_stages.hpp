// The four date stages that run ahead of the grammar scanner, in their merge
// order: template sources, anchored month phrases, weekend idioms, holidays.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "quorvane_parser/calendar.hpp"
#include "quotes.hpp"
#include "spelling.hpp"

namespace quorvane_parser::pipeline::detail {

struct StageHit {
    calendar::ZonedDateTime when;
    std::size_t start = 0;  // in the remainder's offsets
    std::size_t end = 0;
    bool has_time = false;
};

struct StageInput {
    const spelling::Respelled& hyphens_as_spaces;  // A
    const spelling::Respelled& plain;              // B
    std::span<const quotes::Span> remainder_shields;
    std::span<const quotes::Span> plain_shields;
    const calendar::ZonedDateTime& now;
    bool prefer_future = false;
    bool scanning = false;
};

// Each stage's hit, in stage order (a stage that found nothing is absent).
std::vector<StageHit> date_stage_hits(const StageInput& input);

}  // namespace quorvane_parser::pipeline::detail
