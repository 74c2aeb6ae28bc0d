// Where the library reports a fault it absorbs (a side list left empty, a
// step skipped): the host installs a sink that writes a WARN record to its
// diagnostic log. Without one the report is dropped.
#pragma once

#include <functional>
#include <string_view>

namespace quorvane_ask::warnings {

// area, name, and a short detail without user text.
using Sink =
    std::function<void(std::string_view area, std::string_view name, std::string_view detail)>;

// Replaces the sink; safe to call from any thread.
void set_sink(Sink sink);
void warn(std::string_view area, std::string_view name, std::string_view detail);

}  // namespace quorvane_ask::warnings
