// The date-window lists: open work, reminders to come, items due or
// scheduled in a window, to-dos completed in it, and everything touched.
#pragma once

#include <vector>

#include <nlohmann/json.hpp>
#include <quorvane_storage/repository.hpp>

#include "commands/notebook_access.hpp"

namespace quorvane::commands {

// The entries as the bridge sends them, in their order.
nlohmann::ordered_json entries_json(const std::vector<quorvane_storage::repository::Entry>& entries);

Answer open_items(Invocation& call);
Answer upcoming_reminders(Invocation& call);
Answer due_items(Invocation& call);
Answer scheduled_items(Invocation& call);
Answer completed_todos(Invocation& call);
Answer activity_entries(Invocation& call);

}  // namespace quorvane::commands
