/*
 * Gives the question library a sink that logs each warning kind under a fixed event name; a kind
 * without a case logs nothing.
 */
#include "ask/core_warnings.hpp"

#include <quorvane_ask/ask.hpp>

#include "diag/log.hpp"

namespace quorvane::ask {

void install_core_warnings() {
    quorvane_ask::warnings::set_sink([](quorvane_ask::warnings::Warning warning) {
        switch (warning) {
            case quorvane_ask::warnings::Warning::ClosestNotesFailed:
                diag::warn("ask", "closest_notes_failed");
                return;
        }
    });
}

}  // namespace quorvane::ask
