// The compiled patterns of the literal counter, built once on first use.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

#include "quorvane_ask/regex.hpp"

namespace quorvane_ask::readall::numbers {

// Every match of `regex` in `text`, left to right, without overlap.
void each_match(const Regex& regex, std::string_view text,
                const std::function<void(const Regex::Match&)>& visit);

struct LiteralPattern {
    Regex regex;
    std::size_t clock = 0;
    std::size_t num = 0;
};
const LiteralPattern& literal_pattern();

}  // namespace quorvane_ask::readall::numbers
