// Where the library reports a fault it absorbs (a side list left empty): the
// host installs a sink that writes a WARN record to its diagnostic log.
// Without one the report is dropped. Reports carry no user text.
#pragma once

#include <functional>

namespace quorvane_ask::warnings {

enum class Warning {
    ClosestNotesFailed,  // "ask" / "closest_notes_failed"
};

using Sink = std::function<void(Warning)>;

// Replaces the sink; safe to call from any thread.
void set_sink(Sink sink);
void warn(Warning warning);

}  // namespace quorvane_ask::warnings
