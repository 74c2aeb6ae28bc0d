// A pattern fixed in the program: one that does not compile is a defect of
// the build and throws Panic with the sentence that names it.
#pragma once

#include <string_view>

#include "quorvane_ask/regex.hpp"

namespace quorvane_ask::readall {

Regex fixed_pattern(std::string_view source, const char* sentence);

}  // namespace quorvane_ask::readall
