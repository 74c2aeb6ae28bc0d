/*
 * Hands the notebook commands to the dispatcher by walking one table of names and handlers from
 * top to bottom. Nothing here looks at the notebook: handlers such as open_items find it anew on
 * each call, so registering works the same whether or not it opened.
 */
#include "commands/register.hpp"

#include <utility>

#include "commands/categories.hpp"
#include "commands/data_changed.hpp"
#include "commands/deleted/deleted.hpp"
#include "commands/entries.hpp"
#include "commands/lists.hpp"
#include "commands/pages.hpp"
#include "commands/save_merging/save_merging.hpp"
#include "commands/update_if_exists/update_if_exists.hpp"
#include "commands/whole_notebook.hpp"

namespace quorvane::commands {

quorvane_support::Result<void, std::string> register_notebook_commands(dispatch::Dispatcher& dispatcher) {
    // The name is the text a command is registered under, apart from the function's own name, so
    // renaming a handler leaves its command as it was. A new command needs a row here to be
    // registered by this function.
    const std::pair<const char*, dispatch::Handler> handlers[] = {
        {"entry_upsert", entry_upsert},
        {"entry_delete", entry_delete},
        {"entry_get", entry_get},
        {"entry_show", entry_show},
        {"entry_save_merging", save_merging::entry_save_merging},
        {"entry_update_if_exists", update_if_exists::entry_update_if_exists},
        {"entries_page", entries_page},
        {"entries_count", entries_count},
        {"data_changed", data_changed},
        {"due_items", due_items},
        {"open_items", open_items},
        {"scheduled_items", scheduled_items},
        {"completed_todos", completed_todos},
        {"upcoming_reminders", upcoming_reminders},
        {"activity_entries", activity_entries},
        {"deleted_entries", deleted::deleted_entries},
        {"deleted_recover", deleted::deleted_recover},
        {"deleted_delete_now", deleted::deleted_delete_now},
        {"deleted_sweep", deleted::deleted_sweep},
        {"deleted_reach", deleted::deleted_reach},
        {"categories_list", categories_list},
        {"category_upsert", category_upsert},
        {"category_delete", category_delete},
        {"categories_reorder", categories_reorder},
        {"shortcut_is_taken", shortcut_is_taken},
        {"notebook_info", notebook_info},
        {"notebook_open_failure", notebook_open_failure},
        {"notebook_open_retry", notebook_open_retry},
        {"data_wipe", data_wipe},
    };
    for (const auto& [name, handler] : handlers) {
        // Stops at the first refusal and passes it on; rows above it have already been registered,
        // and rows below it are not tried.
        if (auto registered = dispatcher.register_command(name, handler); !registered) return registered;
    }
    return {};
}

}  // namespace quorvane::commands
