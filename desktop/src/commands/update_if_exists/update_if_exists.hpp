// "entry_update_if_exists": a partial change laid over the entry as stored
// now, written only when the entry still exists.
#pragma once

#include <nlohmann/json.hpp>

#include <quorvane_storage/repository.hpp>

#include "commands/notebook_access.hpp"
#include "dto/entry.hpp"

namespace quorvane::commands::update_if_exists {

// The stored entry's record with every key of `patch` but "id" set over it,
// read back as a record. A merged object that does not read is Storage "a
// note's change didn't read: " and the reader's message.
BridgeResult<dto::EntryDto> patched(const quorvane_storage::repository::Entry& stored, const nlohmann::json& patch);

Answer entry_update_if_exists(Invocation& call);

}  // namespace quorvane::commands::update_if_exists
