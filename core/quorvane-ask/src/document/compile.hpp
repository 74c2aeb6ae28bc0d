// Compiling a stored pattern for a derived table.
#pragma once

#include <string>
#include <string_view>

#include "panic.hpp"
#include "quorvane_ask/regex.hpp"

namespace quorvane_ask::document {

// The compiled pattern, or Panic("a committed pattern compiles: ...").
inline Regex compile_or_panic(std::string_view pattern) {
    auto compiled = Regex::compile(pattern);
    if (!compiled) {
        throw Panic("a committed pattern compiles: " + compiled.error() + " in `" + std::string(pattern) + "`");
    }
    return std::move(*compiled);
}

}  // namespace quorvane_ask::document
