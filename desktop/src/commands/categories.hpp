// The category commands: list, create or replace, delete, reorder, and the
// check whether a shortcut word is already in use.
#pragma once

#include <vector>

#include <quorvane_storage/categories.hpp>
#include <quorvane_storage/sqlite.hpp>

#include "commands/notebook_access.hpp"

namespace quorvane::commands {

using quorvane_storage::categories::Category;

// Every category in display order; a row that does not read fails the read.
quorvane_storage::StorageResult<std::vector<Category>> read_categories(quorvane_storage::Connection& conn);

// CategoryNameInUse when another category has this name's key and the
// category itself does not; an empty key refuses nothing.
BridgeResult<void> refuse_a_name_in_use(quorvane_storage::Connection& writer, const Category& category);

Answer categories_list(Invocation& call);
Answer category_upsert(Invocation& call);
Answer category_delete(Invocation& call);
Answer categories_reorder(Invocation& call);
Answer shortcut_is_taken(Invocation& call);

}  // namespace quorvane::commands
