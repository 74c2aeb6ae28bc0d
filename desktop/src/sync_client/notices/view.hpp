// What the page's notices screen reads ("sync_notices" {}): the cards shown
// for the signed-in account, and three facts for the same screen.
//
//   {"session":7,"userId":"ACCOUNT","offers":true,"notices":[CARD...],
//    "reminderDue":false,"reminderOff":false,"storageFull":false}
//
// The cards and the facts are computed only while the notebook syncs here for
// the signed-in account (consented, installed, counted as its backup and
// connected to its key); otherwise "offers" is false and the rest empty. The
// account's first view starts the recovery-code reminder's clock; the
// reminder falls due 182 days after it, unless something holds it back.
#pragma once

#include <cstdint>

#include <nlohmann/json.hpp>

#include "dispatch/dispatcher.hpp"
#include "quorvane_support/result.hpp"

namespace quorvane::sync_client {
struct States;
}

namespace quorvane::sync_client::notices {

// Never fails: a part that cannot be read reads as not offered or not due.
nlohmann::ordered_json notices_view(const States& three, std::int64_t now_ms);

// Whether the reminder is due from its record alone at `now_ms`; an anchor
// whose due time would pass the 64-bit range never falls due.
bool reminder_old_enough(std::int64_t anchor_ms, std::int64_t now_ms);

quorvane_support::Result<void, std::string> register_view_command(dispatch::Dispatcher& dispatcher);

}  // namespace quorvane::sync_client::notices
