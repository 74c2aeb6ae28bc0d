// The reminder scheduler's shared state and the handle the application holds.
//
// One mutex guards all of `Inner`; every holder keeps it for short sections
// only, and the reminder thread never holds it while it reads the notebook,
// plans, asks for permission or posts (it does hold it while it writes the
// state files). The generation counter is the only change signal: writers
// bump it under the lock and notify `wake` after releasing it; the thread
// compares it under the lock before it sleeps, so a change announced during a
// pass is never lost. The counter is never reset.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "notifications/candidate.hpp"
#include "notifications/config.hpp"
#include "notifications/date_only.hpp"
#include "notifications/fired_store.hpp"
#include "notifications/instant.hpp"

namespace quorvane::shell {
class AppHandle;
}
namespace quorvane::dto {
struct EntryDto;
}

namespace quorvane::notifications {

// The mark through which the reminders wait for a sync pass: the drive loop
// releases a waiting mark after a pass; the third state is the scheduler's
// own.
enum class SyncMark : std::uint8_t { Waiting, Released, Settled };

struct Inner {
    RememberedConfig configuration;
    std::optional<FiredStore> state_files;
    std::optional<std::filesystem::path> config_path;
    std::optional<Instant> hold_start;
    KeySet fired;
    std::set<std::string> imports;
    date_only::Rows date_only_rows;
    KeySet armed;
    std::uint64_t generation = 0;
    std::uint64_t late_count = 0;
    std::optional<Instant> seen;
    std::optional<Instant> seen_written;
    bool spawned = false;
    bool config_received = false;
    SyncMark sync_mark = SyncMark::Waiting;
};

struct Shared {
    std::mutex mutex;
    std::condition_variable wake;
    Inner inner;

    // With `lock` held: waits on `wake` until a configuration was received or
    // `limit` has passed on the monotonic clock, re-waiting what remains after
    // every wake-up.
    void wait_for_first_config(std::unique_lock<std::mutex>& lock, std::chrono::nanoseconds limit);
    // One more generation, then every waiter is woken.
    void bump();
};

inline constexpr const char* kThreadName = "quorvane-reminders";

class NotificationScheduler {
public:
    // Every field at its initial value and no files: everything in memory.
    NotificationScheduler();
    // Over the data folder: reads the seen mark and "reminders-config.json"
    // now; the other files wait for the thread's first pass.
    static NotificationScheduler beside(const std::filesystem::path& folder);

    // Starts the thread "quorvane-reminders" once over the application's
    // notebook, clock, zone and sync. A failed start is logged.
    void spawn(shell::AppHandle& app);
    // The same with the thread's body given (tests); false when the thread
    // was already started or could not be.
    bool spawn_with(std::function<void(std::shared_ptr<Shared>)> body);

    // After any change that can alter what rings.
    void reschedule();
    // After a sync pass: a waiting sync mark becomes released, the
    // generation moves and the thread wakes; any other mark stays.
    void release_sync_mark();
    // After the notebook was emptied, wiped or replaced: everything handled
    // is forgotten (the configuration stays) and its four files are deleted
    // under the lock, so no pass writes them back in between; then a pass
    // plans afresh at once.
    void forget_handled();
    // Just before an import writes: the late alerts of these entries are
    // consumed without ringing until the seen mark next advances. Entries
    // that do not convert are passed over. Wakes nothing.
    void importing(std::span<const dto::EntryDto> entries);
    // The same, given the imported entries' ids.
    void importing_ids(std::span<const std::string> ids);
    // Earlier name of `reschedule`, kept for its callers.
    void wake() { reschedule(); }
    // The generation counter: how many wake-ups were asked for.
    std::uint64_t wakes() const;

    RememberedConfig config() const;
    const std::shared_ptr<Shared>& shared() const noexcept { return shared_; }

private:
    std::shared_ptr<Shared> shared_;
};

// Stores a new configuration (file first, when the scheduler has one; a
// failed save is logged and the new choices apply anyway), then wakes the
// scheduler. Also when nothing changed.
void notifications_set_config(NotificationScheduler& scheduler, bool enabled, std::uint32_t hour,
                              std::uint32_t minute,
                              const std::optional<std::vector<std::int64_t>>& offsets);

}  // namespace quorvane::notifications
