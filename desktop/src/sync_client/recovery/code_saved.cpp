/*
 * Records that the person has the recovery code by stamping the reminder with the current time and
 * then clearing the account's unsaved mark, each step logging its own failure.
 */
#include "sync_client/recovery/code_saved.hpp"

#include <chrono>

#include "diag/log.hpp"
#include "dto/convert.hpp"
#include "settings_sync/account_digest.hpp"
#include "sync/candidate.hpp"
#include "sync/reminder.hpp"

namespace quorvane::sync_client::recovery {

namespace fs = std::filesystem;

void code_is_saved(const fs::path& notebook, const quorvane_sync::AccountId& account) {
    // Without a clock the anchor stays where it was.
    if (const auto now = dto::host_now()) {
        // Rounded down to whole milliseconds: 1500.9 ms becomes 1500.
        const std::int64_t now_ms = std::chrono::floor<std::chrono::milliseconds>(*now).time_since_epoch().count();
        if (auto stamped = sync::reminder::stamp(notebook, settings_sync::store::account_digest(account.text()), now_ms);
            !stamped)
            diag::warn("sync", "code_reminders_anchor_stays",
                       {{"error", diag::Value::error(stamped.error().display())}});
    }
    // Runs even when the clock or the stamp failed, since the two records do not depend on each
    // other.
    if (auto cleared = sync::candidate::clear_code_unsaved(notebook, account.text()); !cleared)
        diag::warn("sync", "unsaved_code_mark_stays", {{"error", diag::Value::error(cleared.error().display())}});
}

}  // namespace quorvane::sync_client::recovery
