// What the sync state remembers for one launch and forgets at a restart
// (sync.launch_memory()): the account the user consented to on the turn-on
// screen, the account a start-over was checked for, the accounts whose left
// rows were checked, the one-time pass of the roster's remove and cut-off
// acts, the gate held while an account's sync data is forgotten, and when a
// focus of the main window last asked for a pass.
//
//   sync.launch_memory().note_consent(account.text());
//   if (sync.launch_memory().consented_account() == account.text()) ...
//
// Each slot is a leaf (slot_lock.hpp), held only to copy or replace a
// value; the forget gate alone is held across the work it guards.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace quorvane::sync_client {

enum class DeviceAct : std::uint8_t { Remove = 0, CutOff = 1 };

// The one-time pass of the roster's remove and cut-off acts: granted for one
// device, one act and one session.
struct DevicePass {
    std::string device;       // the relay id it is for
    std::uint64_t epoch = 0;  // the session epoch it was granted in
    DeviceAct act = DeviceAct::Remove;
};

// Where the one pass at most is held, behind a leaf lock held only to keep,
// take or drop it.
class DevicePassSlot {
public:
    // Replaces any pass held.
    void keep(DevicePass pass);
    // Takes the pass out: none is left behind.
    std::optional<DevicePass> take();
    void drop();

private:
    std::mutex mutex_;
    std::optional<DevicePass> pass_;
};

class LaunchMemory {
public:
    void note_consent(std::optional<std::string> account);
    std::optional<std::string> consented_account();
    void note_started_over(std::optional<std::string> account);
    std::optional<std::string> take_started_over();

    // Whether `account` was not yet in the launch's left-rows memory (it is
    // added either way).
    bool first_left_rows_check(const std::string& account);

    DevicePassSlot& device_passes() noexcept { return device_passes_; }

    // Held while the account's sync data is forgotten after a deletion.
    std::unique_lock<std::mutex> hold_forget_gate();

    // True, keeping `at`, unless a focus passed this check less than 10
    // whole seconds before `at`.
    bool focus_nudge_due(std::chrono::steady_clock::time_point at);

private:
    std::mutex consented_mutex_;
    std::optional<std::string> consented_account_;
    std::mutex started_over_mutex_;
    std::optional<std::string> started_over_account_;
    std::mutex left_rows_mutex_;
    std::set<std::string> left_rows_checked_;
    DevicePassSlot device_passes_;
    std::mutex forget_gate_;
    std::mutex last_focus_mutex_;
    std::optional<std::chrono::steady_clock::time_point> last_focus_nudge_;
};

}  // namespace quorvane::sync_client
