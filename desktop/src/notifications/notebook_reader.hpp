// The pass's read of the notebook: `windows::scheduled_items` without notes
// on the reader connection, less the notes the sync rows or this device's
// own saves hold as conflict copies (a copy never rings); any error is a
// failed read.
#pragma once

#include <memory>

#include "notifications/pass.hpp"

namespace quorvane::state {
class NotebookState;
}

namespace quorvane::notifications {

CandidateReader notebook_reader(std::shared_ptr<state::NotebookState> notebook);

}  // namespace quorvane::notifications
