// A strict JSON reader: the document must be one well-formed JSON value and
// no object may repeat a key. Everything read from outside the process (the
// page's command arguments, imported files, service replies) goes through it.
#pragma once

#include <cstddef>
#include <functional>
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

// How deeply arrays and objects may nest unless a document kind asks for
// less. Every walk of a parsed tree (copies, dumps, comparisons) recurses once
// per level, so the limit is what keeps a hostile document from exhausting a
// thread's stack.
inline constexpr std::size_t default_max_depth = 256;

// Parses `text` strictly. A duplicate key is refused with the message
// "duplicate field `KEY`"; an array or object opened deeper than `max_depth`
// levels with "nesting deeper than N levels", at its opening bracket. The
// messages quote at most a short prefix of any text from the document.
Result<nlohmann::json, ParseError> parse_strict(std::string_view text,
                                                std::size_t max_depth = default_max_depth);
// Parses `text` as `parse_strict` does, with the same refusals, but hands
// every element of an array that is a member of the root object to `sink`
// (with the member's key) as soon as the element is complete, instead of
// keeping it: such arrays stay empty in the returned tree. A long list of
// records is then never held as one tree. The sink is called before the
// rest of the text is read, so a later refusal may follow its calls.
using MemberElementSink = std::function<void(const std::string& key, nlohmann::json&& element)>;
Result<nlohmann::json, ParseError> parse_strict_members(std::string_view text, const MemberElementSink& sink,
                                                       std::size_t max_depth = default_max_depth);
Result<nlohmann::ordered_json, ParseError> parse_strict_ordered(
    std::string_view text, std::size_t max_depth = default_max_depth);

// Writes a 32-bit float in its shortest round-trip form.
std::string format_f32(float value);

}  // namespace quorvane_support::json
