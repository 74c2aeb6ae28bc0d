// The error of a question whose notebook changed under it (its pin went
// stale): the model call's Cancelled, so the host treats both alike.
#pragma once

#include "quorvane_ask/ask_error.hpp"

namespace quorvane_ask {

inline AskError cancelled() { return AskError{LlmError::cancelled()}; }

}  // namespace quorvane_ask
