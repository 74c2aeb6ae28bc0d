/*
 * Settles one account's entry in the marks file from a status that was already built. The status
 * is only a gate: unless it reads healthy, and the signed-in user's id parses, nothing is touched.
 * The entry is looked up by the account's digest, `settled` decides its replacement, and the file
 * is read and rewritten under one lock.
 */
#include "sync_client/hub/status_read.hpp"

#include <mutex>
#include <optional>
#include <string>

#include "auth/auth_state.hpp"
#include "diag/log.hpp"
#include "settings_sync/account_digest.hpp"
#include "state/notebook_state.hpp"
#include "sync/move_marks.hpp"
#include "sync_client/hub/sync_state.hpp"

namespace quorvane::sync_client::moves {

namespace {

namespace marks = sync::move_marks;
using Json = nlohmann::ordered_json;

// A missing key counts as a mismatch, so an incomplete status never passes as healthy.
bool status_is(const Json& status, const char* key, const Json& want) {
    const auto it = status.find(key);
    return it != status.end() && *it == want;
}

// Healthy for this account: a backup whose relay is not behind, the gate
// ready, the store installed and counted as this account's.
bool healthy(const Json& status) {
    const auto backup = status.find("backup");
    if (backup == status.end() || !backup->is_object()) return false;
    return status_is(*backup, "relayBehind", false) && status_is(status, "gate", "ready") &&
           status_is(status, "installed", true) && status_is(status, "countsAsThisAccount", true);
}

// Answers the replacement entry, or nullopt when nothing needs writing. An entry started with no
// run under way is reset first: with its key step passed at now_ms 5000 only a last success of
// 5000 remains, otherwise only the earlier success, if there was one. While a run is under way,
// `started` survives and only the tries and the pause flag are cleared.
std::optional<marks::LedgerEntry> settled(const marks::LedgerEntry& entry, bool auto_running, std::int64_t now_ms) {
    if (!auto_running && entry.started) {
        marks::LedgerEntry left;
        left.last_auto_success_at_ms = entry.passed_key_step ? std::optional(now_ms) : entry.last_auto_success_at_ms;
        return left;
    }
    if (entry.ended_this_pause || entry.failed_tries != 0) {
        marks::LedgerEntry eased = entry;
        eased.failed_tries = 0;
        eased.ended_this_pause = false;
        return eased;
    }
    return std::nullopt;
}

}  // namespace

void status_read_with(auth::AuthState& account, SyncState& sync, state::NotebookState& notebook,
                      const Json& status) {
    if (!healthy(status)) return;
    const auto user = account.user_id();
    if (!user || !quorvane_sync::AccountId::parse(*user)) return;
    const std::string digest = settings_sync::store::account_digest(*user);
    const bool auto_running = sync.drive_memory().auto_merge_back_running();
    const auto now_ms = static_cast<std::int64_t>(sync_client::now_ms());
    marks::Result<void> kept;
    {
        // Held from the read to the write, so another holder of this lock can't change the file in
        // between and be overwritten.
        std::lock_guard lock(marks::files());
        const auto file = notebook.path().parent_path() / marks::kMarker;
        marks::Marks m = marks::read(file);
        const auto found = m.ledger.find(digest);
        if (found != m.ledger.end()) {
            if (auto next = settled(found->second, auto_running, now_ms)) {
                if (next->is_default()) {
                    // An entry holding nothing but defaults is removed, so the ledger doesn't
                    // collect empty rows.
                    m.ledger.erase(found);
                } else {
                    found->second = *next;
                }
                kept = marks::write(file, m);
            }
        }
    }
    if (!kept)
        diag::warn("sync", "automatic_merge_backs_ledger_wasnt_kept", {{"error", diag::Value::error(kept.error().display())}});
    // Reached whether or not the ledger was written, and after the files lock is released.
    if (!sync.moves().runs()) marks::clear_merge_back_minted(notebook.path(), digest);
}

}  // namespace quorvane::sync_client::moves
