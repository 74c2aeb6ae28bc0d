// How far deleting a trashed entry for good would reach: "onlyCopy" for a
// notebook with no sync identity; with an engine, "everyDevice" when the
// record is known to sync (its delete would be forgotten everywhere);
// "thisDevice" otherwise. The sync client's own standing (signed in as the
// backup account, connected) is not part of this build.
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
