// "data_changed": the page changed the notebook; the other windows re-read
// (the notes named by `ids` alone when the page names them), the reminder
// scheduler re-plans and the sync loop runs, in that order.
#pragma once

#include "commands/notebook_access.hpp"

namespace quorvane::commands {

Answer data_changed(Invocation& call);

}  // namespace quorvane::commands
