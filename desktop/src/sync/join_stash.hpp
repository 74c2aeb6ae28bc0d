// The join stash ("sync-join/join-stash.json" beside the notebook): notes and
// categories waiting for a join of this notebook into an account. Joins are
// not part of this build; a stash is recognised but never edited here.
#pragma once

#include <filesystem>
#include <string>

#include "quorvane_support/result.hpp"

namespace quorvane::sync::join_stash {

std::filesystem::path folder_beside(const std::filesystem::path& notebook);
bool is_pending(const std::filesystem::path& folder);

// Removing a note or a category from a waiting stash needs the join flow;
// here it fails, so that the caller logs that the row stays in the stash.
quorvane_support::Result<void, std::string> drop_entry(const std::filesystem::path& folder, const std::string& id);
quorvane_support::Result<void, std::string> drop_category(const std::filesystem::path& folder, const std::string& id);

}  // namespace quorvane::sync::join_stash
