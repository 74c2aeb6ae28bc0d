// The parser's reading of a line as the page receives it (ParseResultDto).
#pragma once

#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>
#include <quorvane_parser/types.hpp>

#include "error/bridge_error.hpp"
#include "quorvane_support/result.hpp"

namespace quorvane::parse {

// {"kind", "categoryId", "dueDate", "hasTime", "message", "tokens",
//  "needsTimePrompt", "strippedText", "firingDueDate"}, tokens as {"role",
// "range", "displayText", "categoryId"} with UTF-16 ranges of `raw`. Fails,
// with no partial answer, on the first token range off a character boundary.
quorvane_support::Result<nlohmann::ordered_json, error::BridgeError> result_json(
    std::string_view raw, const quorvane_parser::types::ParseResult& reading,
    const std::optional<quorvane_parser::calendar::ZonedDateTime>& firing_due);

// RFC 3339 in UTC with exactly three fractional digits and "Z".
std::string utc_millis(const quorvane_parser::calendar::Instant& at);

}  // namespace quorvane::parse
