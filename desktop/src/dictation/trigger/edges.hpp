// The dictation key's edges as the pill hears them: "dictation:press",
// "dictation:release" and "dictation:chord" to the window "dictation" only,
// each counted once by the shell's key-down flag, with `atMs` measured from
// one process-wide start instant.
#pragma once

#include <cstdint>

#include "dictation/single_key/detector.hpp"
#include "shell/platform.hpp"
#include "shell/windows/shell_state.hpp"

namespace quorvane::dictation::trigger {

// Whole milliseconds from the start instant, which is fixed at the first
// call to the earlier of `at` and now; earlier instants give 0.
std::uint64_t ms_at(single_key::Instant at);

// Emits the edge when the key-down flag lets it through; errors are dropped.
void dictate_edge(shell::Platform& platform, shell::ShellState& shell, shell::Edge edge,
                  std::uint64_t at_ms, bool tap);
// Stamped now, never a tap.
void dictate_edge_now(shell::Platform& platform, shell::ShellState& shell, shell::Edge edge);

// One batch of the single-key listener: a press and a release together are
// a tap; a chord is stamped when it is heard.
void emit_reports(shell::Platform& platform, shell::ShellState& shell,
                  const single_key::Reports& reports);

}  // namespace quorvane::dictation::trigger
