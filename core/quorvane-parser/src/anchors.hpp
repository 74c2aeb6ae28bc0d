// Phrases that place a date inside a month without naming the day: "early
// March", "mi-mars", "Mitte März", "3월 초", "12月下旬", and the fixed phrases
// for the end of the current month ("end of the month", "fin de mes", "月末").
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "sources.hpp"

namespace quorvane_parser::anchors {

enum class MonthPart : std::uint8_t { Early = 0, Mid = 1, Late = 2 };

// What may stand between a prefix phrase and the month word.
enum class Connector : std::uint8_t { Space = 0, Hyphen = 1, SpaceOrHyphen = 2 };

// The earliest (then longest) anchored month phrase of `text`: noon of the
// 5th, the 15th or the last day. `shields` are byte ranges of `text`.
std::optional<sources::Match> find(std::string_view text, const calendar::ZonedDateTime& now,
                                   bool prefer_future, sources::Protected shields,
                                   const sources::OpeningWords* words = nullptr);

// `phrase` at exactly `pos`: its words compared folded, each further word
// after one or more whitespace characters. The end offset.
std::optional<std::size_t> eat_phrase(std::string_view text, std::size_t pos, std::string_view phrase);

}  // namespace quorvane_parser::anchors
