// What the shell needs to know of the notebook: whether it failed to open
// at start (then the close button and the quit behave as in an application
// without a notebook), and, while it is open, its writes in flight.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

#include "dispatch/state_registry.hpp"

namespace quorvane::shell {

// The notebook's write counters as the quit flow reads them.
class NotebookWrites {
public:
    virtual ~NotebookWrites() = default;
    // True when no write is in flight within `timeout` (zero: right now).
    virtual bool landed_within(std::chrono::nanoseconds timeout) = 0;
    // How many writes ever began; never lowered.
    virtual std::uint64_t begun() = 0;
    // Closes the notebook's connections at exit, once its writes landed or
    // their wait ran out.
    virtual void close_at_exit() {}
};

// Registered by the set-up step beside the notebook state (or the closed
// one), so the shell finds them by type.
struct NotebookClosedMark {};
struct OpenNotebookWrites {
    std::shared_ptr<NotebookWrites> writes;
};

bool notebook_closed(const dispatch::StateRegistry& states);
// The open notebook's writes, or null when no notebook is registered.
std::shared_ptr<NotebookWrites> notebook_writes(const dispatch::StateRegistry& states);

}  // namespace quorvane::shell
