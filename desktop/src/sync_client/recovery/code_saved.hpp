// The person has the recovery code: the reminder's clock restarts now and
// the account's unsaved-code mark goes. Failures are logged, never answered.
// Saving the code, testing it and joining with it all end here.
#pragma once

#include <filesystem>

#include "quorvane_sync/sync.hpp"

namespace quorvane::sync_client::recovery {

void code_is_saved(const std::filesystem::path& notebook, const quorvane_sync::AccountId& account);

}  // namespace quorvane::sync_client::recovery
