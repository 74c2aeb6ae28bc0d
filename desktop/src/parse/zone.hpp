// The zone and the present moment of a parse.
#pragma once

#include <optional>
#include <string_view>

#include <date/tz.h>

#include "error/bridge_error.hpp"
#include "quorvane_support/result.hpp"

namespace quorvane::parse {

// Looks `name` up in the IANA database; without a name, the system's zone:
// $TZ when it names an IANA zone (the Linux way to set a process's zone),
// else the zone /etc/localtime points at. Failures are InvalidArgument for
// "timezone": "\"NAME\" is not an IANA zone" or "host zone unavailable: ...".
quorvane_support::Result<const date::time_zone*, error::BridgeError> resolve_zone(
    std::optional<std::string_view> name);

}  // namespace quorvane::parse
