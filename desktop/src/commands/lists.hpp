// The date-window lists: open work, reminders to come, items due or
// scheduled in a window, to-dos completed in it, and everything touched.
#pragma once

#include "commands/frame.hpp"

namespace quorvane::commands {

Answer open_items(Invocation& call);
Answer upcoming_reminders(Invocation& call);
Answer due_items(Invocation& call);
Answer scheduled_items(Invocation& call);
Answer completed_todos(Invocation& call);
Answer activity_entries(Invocation& call);

}  // namespace quorvane::commands
