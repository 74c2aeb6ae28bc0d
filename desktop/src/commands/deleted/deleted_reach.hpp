// How far deleting a trashed entry for good would reach. Without sync status
// (the sync client is not part of this build) a notebook that has no sync
// identity answers "onlyCopy" and every other one "thisDevice".
#pragma once

#include <cstdint>
#include <string_view>

#include <quorvane_storage/domain.hpp>

#include "state/notebook_state.hpp"

namespace quorvane::commands::deleted {

enum class DeleteNowReach : std::uint8_t { EveryDevice = 0, ThisDevice = 1, OnlyCopy = 2 };
std::string_view reach_word(DeleteNowReach reach);

DeleteNowReach delete_now_reach_of(state::NotebookState& notebook, const quorvane_storage::domain::Uuid& id);

}  // namespace quorvane::commands::deleted
