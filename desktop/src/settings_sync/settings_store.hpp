// The synced settings the category commands consult: the two type-shortcut
// words. Settings sync (its file, registers and collisions) is not part of
// this build; the store keeps what it is told in memory, and a setting never
// stored answers none (its default does not count as stored).
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace quorvane::settings_sync {

inline constexpr std::string_view kReminderShortcut = "reminderShortcut";  // default "r"
inline constexpr std::string_view kTodoShortcut = "todoShortcut";          // default "todo"

class SettingsStore {
public:
    std::optional<std::string> stored(std::string_view key) const;
    void store(std::string_view key, std::string value);
    // The digest of the account that last synced settings here; none while
    // settings are not synced.
    std::optional<std::string> last_account() const { return std::nullopt; }
    // Who the account state says is signed in, as it says it.
    void note_account(std::optional<std::string> account) {
        std::lock_guard lock(mutex_);
        account_ = std::move(account);
    }
    std::optional<std::string> account() const {
        std::lock_guard lock(mutex_);
        return account_;
    }
    // Drops the sync bookkeeping, keeping the values; none is kept yet.
    void forget_sync_state();

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::string, std::less<>> values_;
    std::optional<std::string> account_;
};

}  // namespace quorvane::settings_sync
