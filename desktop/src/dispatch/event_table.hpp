// The names of the events the page listens to. The native side emits most of
// them; a few ("voice:drain", "dictation:own-app-taken") also travel from one
// page to another through the shell. The front end's list of event names is
// generated from this table (tools/bridge-names), so an event added here
// without a payload type on the page fails the front end's type check.
#pragma once

#include <span>
#include <string_view>

namespace quorvane::dispatch {

// Every event name, sorted.
std::span<const std::string_view> event_table() noexcept;

}  // namespace quorvane::dispatch
