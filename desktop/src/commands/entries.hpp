// The entry commands: create or replace, delete, read on either connection,
// count and page.
#pragma once

#include "commands/notebook_access.hpp"

namespace quorvane::commands {

Answer entry_upsert(Invocation& call);
Answer entry_delete(Invocation& call);
Answer entry_show(Invocation& call);
Answer entry_get(Invocation& call);

// Moves an entry to the trash under the engine slot, then tells the question
// pipeline to forget it; whether one moved.
BridgeResult<bool> erase_entry(NotebookState& notebook, ask::AskState& ask, const Uuid& id);

}  // namespace quorvane::commands
