// parse/: the capture parser's command.
// "parse_capture": one captured line read the way the entry parser reads it,
// against the notebook's categories, with the page's options.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>
#include <quorvane_parser/types.hpp>

#include "dispatch/dispatcher.hpp"
#include "dispatch/invocation.hpp"
#include "dto/parse_options.hpp"
#include "error/bridge_error.hpp"
#include "quorvane_support/result.hpp"

namespace quorvane::state {
class NotebookState;
}

namespace quorvane::parse {

// The parser's configuration for the options (none: every default), in the
// order zone, now, day parts, switches, baking and numeric order. Failures:
// InvalidArgument "timezone", "now" or "hostClock".
quorvane_support::Result<quorvane_parser::types::ParseConfig, error::BridgeError> parse_config(
    const std::optional<dto::ParseOptionsDto>& options);

// The whole command on the blocking pool.
quorvane_support::Result<nlohmann::ordered_json, error::BridgeError> parse_capture_now(
    state::NotebookState& notebook, std::string_view raw, const std::optional<dto::ParseOptionsDto>& options);

dispatch::Answer parse_capture(dispatch::Invocation& call);

// Registers "parse_capture" when the pipeline is built; fails with the
// dispatcher's refusal of the name.
quorvane_support::Result<void, std::string> register_commands(dispatch::Dispatcher& dispatcher);

}  // namespace quorvane::parse
