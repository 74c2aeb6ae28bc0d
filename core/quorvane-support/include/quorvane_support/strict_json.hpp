// A strict JSON reader: the document must be one well-formed JSON value and
// no object may repeat a key. Everything read from outside the process (the
// page's command arguments, imported files, service replies) goes through it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "quorvane_support/result.hpp"

namespace quorvane_support::json {

struct ParseError {
    std::string message;   // what went wrong, without the position
    std::size_t offset;    // byte offset of the fault
    std::size_t line;      // 1-based
    std::size_t column;    // 1-based, in bytes
};

// Parses `text` strictly. A duplicate key is refused with the message
// "duplicate field `KEY`".
Result<nlohmann::json, ParseError> parse_strict(std::string_view text);
Result<nlohmann::ordered_json, ParseError> parse_strict_ordered(std::string_view text);

// Writes a 32-bit float in its shortest round-trip form.
std::string format_f32(float value);

}  // namespace quorvane_support::json
