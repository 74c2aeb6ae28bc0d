// The trash commands of the "Recently Deleted" page: list, recover, delete
// for good, sweep the expired, and how far a delete for good would reach.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include <quorvane_storage/trash.hpp>

#include "commands/notebook_access.hpp"

namespace quorvane::commands::deleted {

using quorvane_storage::domain::Timestamp;

// Whole days until the trash forgets a row deleted at `deleted_ms`, rounded
// up; 0 once its time is over.
std::int64_t days_left(std::int64_t deleted_ms, std::int64_t now_ms);

std::string_view delete_now_word(quorvane_storage::trash::DeleteNow word);

// One JSON object per listed row: id, kind, text, isLocked, daysLeft.
BridgeResult<nlohmann::ordered_json> listed_at(NotebookState& notebook, Timestamp now);
BridgeResult<bool> recover_at(NotebookState& notebook, ask::AskState& ask, const Uuid& id, Timestamp now);
// A row removed for good is told to the question pipeline's hooks.
BridgeResult<quorvane_storage::trash::DeleteNow> delete_now_at(NotebookState& notebook, ask::AskState& ask,
                                                               const Uuid& id, Timestamp now);
BridgeResult<std::int64_t> sweep_at(NotebookState& notebook, Timestamp now);

Answer deleted_entries(Invocation& call);
Answer deleted_recover(Invocation& call);
Answer deleted_delete_now(Invocation& call);
Answer deleted_sweep(Invocation& call);
Answer deleted_reach(Invocation& call);

}  // namespace quorvane::commands::deleted
