// The desktop sync client's one process-wide state, a small hub: the drive
// loop's runtime status, its wake and the drive gate, the service it talks
// to, the account notices, the live stream and the neighbours it calls, and
// the parts below, each handed out by one accessor. It grows over the low
// seam sync::DriveSeam (the nudge and the drive gate), which the folders
// below the client use; the set-up registers one object under both types.
//
// The parts it holds and hands out, each with its own locks:
//   drive_memory()  the drive loop's counts and flags between passes
//   pairing()       the pairing in progress, its attempts, the lock prompt's cancel
//   moves()         the move or join under way and the key it holds
//   hooks()         settings sync's hook and the announcements to the application
//   launch_memory() what this launch remembers: consent, start-over, left rows,
//                   the device pass, the forget gate, the last focus nudge
//   keys()          the account key held for the signed-in account, the old keys moved
//
//   auto sync = std::make_shared<SyncState>();
//   states.manage(sync);  states.manage<sync::DriveSeam>(sync);
//   auth->adopt_sync_cache(sync->keys().account_cache());
//   sync->spawn(app, api_base);                 // once; threads never end
//
// Lock order: the drive gate, then the pairing slot, then the runtime mutex,
// then the notebook's writer and engine slot (and its reader); the wake
// mutex before the live stream's wait-marks mutex. Every other mutex here
// or in a part is a leaf (slot_lock.hpp), held only to copy or replace a
// value; hooks are called after their slot's mutex is released
// (`settings_seed` alone calls under it). The rank checker
// (sync/lock_rank.hpp) sees each of them.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "auth/auth_state.hpp"
#include "dispatch/state_registry.hpp"
#include "error/bridge_error.hpp"
#include "quorvane_storage/domain.hpp"
#include "quorvane_support/result.hpp"
#include "quorvane_sync/sync.hpp"
#include "sync/drive_seam.hpp"
#include "sync_client/hub/account_keys.hpp"
#include "sync_client/hub/app_hooks.hpp"
#include "sync_client/hub/flag.hpp"
#include "sync_client/hub/drive_memory.hpp"
#include "sync_client/hub/health.hpp"
#include "sync_client/hub/unopened_pages.hpp"
#include "sync_client/hub/launch_memory.hpp"
#include "sync_client/live/live.hpp"
#include "sync_client/hub/move_slot.hpp"
#include "sync_client/hub/notice_board.hpp"
#include "sync_client/hub/pairing_slots.hpp"
#include "sync_client/hub/push_pace.hpp"

namespace quorvane::shell {
class AppHandle;
}
namespace quorvane::state {
class NotebookState;
}

namespace quorvane::sync_client {

using quorvane_sync::AccountId;
using quorvane_sync::AccountKey;
using error::BridgeError;
template <class T>
using BridgeResult = quorvane_support::Result<T, BridgeError>;

// The drive loop's status, under the runtime mutex.
struct Runtime {
    std::uint64_t generation = 0;
    std::optional<std::uint64_t> last_synced_ms;
    std::optional<std::uint64_t> too_large;
    std::string health;
    std::optional<std::string> detail;
    std::optional<std::uint32_t> limit;
    bool halted = false;
    bool storage_full = false;
};

// When the next pass must read account events into notices, and whether the
// notices changed since the loop last told the windows.
// The board's own flag is the one "due": a forget (sign-out, an idle
// settle) makes the notices due again, so that the next account's first good
// pass reads them.
class AccountNoticesHook {
public:
    void set_due();
    bool due() const;
    // Forgets what was seen: due again, no cards, nothing changed, reads under
    // way dropped.
    void forget();
    void mark_changed() { changed_.store(true, std::memory_order_release); }
    bool take_changed() { return changed_.exchange(false, std::memory_order_acq_rel); }
    // The cards and their reads.
    notices::Board& board() noexcept { return board_; }

private:
    notices::Board board_;
    std::atomic<bool> changed_{false};
};

// What a pass answers that the runtime records.
struct Landing {
    std::string health;  // "ok", "clockSkew", "unauthorized" or "quotaExceeded"
    bool storage_full = false;
};

class Neighbours;
class SyncState;

class SyncState : public sync::DriveSeam, public std::enable_shared_from_this<SyncState> {
public:
    SyncState();

    // --- creation and threads
    // Once per process: installs the notebook-changed and notices hooks,
    // starts "quorvane-sync-live" and then "quorvane-sync" over the states
    // registered beside `app` and the service at `api_base`. Later calls do
    // nothing. False when this call did not start the threads.
    bool spawn(shell::AppHandle& app, std::string api_base);
    bool spawned() const { return spawned_.load(); }
    const std::string& api_base() const noexcept { return api_base_; }

    // --- the runtime status
    std::uint64_t starts();
    void clear_halt();
    void settle_idle();
    bool settle_failure(std::uint64_t noted, const DriveFailure& failure);
    bool settle_landing(std::uint64_t noted, const Landing& outcome);
    // The run of answers that broke the relay's protocol (the loop's own).
    GarbledAnswers& garbled() noexcept { return garbled_; }
    // The run of pages that would not open at one place (the loop's and
    // "sync_now"'s).
    UnopenedPages& unopened() noexcept { return unopened_; }
    bool storage_full();
    void start_if_stopped_on_the_limit();
    void session_changed();
    void note_compaction_size(std::optional<std::uint64_t> limit);
    Runtime runtime();
    // Runs `read` with the runtime mutex held (the status's reads).
    void with_runtime(const std::function<void(const Runtime&)>& read);

    // --- the focus nudge
    bool end_focus_nudge(std::uint64_t noted_passes, bool wanted);

    // --- the neighbours the client calls (replaceable for tests)
    void adopt_neighbours(std::shared_ptr<Neighbours> neighbours);
    std::shared_ptr<Neighbours> neighbours();

    AccountNoticesHook& notices() noexcept { return notices_; }
    const std::shared_ptr<sync::live::Live>& live() const noexcept { return live_; }

    // The drive loop's memories between passes and the flows it waits for,
    // read without locks (drive_memory.hpp).
    DriveMemory& drive_memory() noexcept { return drive_memory_; }
    const DriveMemory& drive_memory() const noexcept { return drive_memory_; }
    // The pace the relay asked this device's pushes to keep (push_pace.hpp).
    PushPace& push_pace() noexcept { return push_pace_; }

    // The pairing in progress, its attempts and the lock prompt's cancel
    // flag (pairing_slots.hpp).
    PairingSlots& pairing() noexcept { return pairing_; }
    // The move or join under way and the key it holds (move_slot.hpp).
    MoveSlot& moves() noexcept { return moves_; }
    // Settings sync's hook and the announcements to the rest of the
    // application (app_hooks.hpp).
    AppHooks& hooks() noexcept { return hooks_; }
    // What this launch remembers and a restart forgets (launch_memory.hpp).
    LaunchMemory& launch_memory() noexcept { return launch_memory_; }
    // The account key held for the signed-in account and the old key items
    // moved (account_keys.hpp).
    AccountKeys& keys() noexcept { return keys_; }

private:
    AccountNoticesHook notices_;
    std::mutex runtime_mutex_;
    Runtime runtime_;
    GarbledAnswers garbled_;
    UnopenedPages unopened_;
    std::shared_ptr<sync::live::Live> live_ = std::make_shared<sync::live::Live>();
    std::mutex neighbours_mutex_;
    std::shared_ptr<Neighbours> neighbours_;

    DriveMemory drive_memory_;
    PushPace push_pace_;
    PairingSlots pairing_;
    MoveSlot moves_;
    AppHooks hooks_;
    LaunchMemory launch_memory_;
    AccountKeys keys_;
    std::atomic<bool> spawned_{false};
    std::string api_base_;
};

// The three shared states every sync command starts from.
struct States {
    std::shared_ptr<state::NotebookState> notebook;
    std::shared_ptr<SyncState> sync;
    std::shared_ptr<auth::AuthState> auth;
};
// Fails with "state() called before manage() for " and the missing type.
quorvane_support::Result<States, std::string> states(const dispatch::StateRegistry& registry);

// The session epoch and door generation a user-started flow began under.
struct EntryTicket {
    std::uint64_t door = 0;
    std::uint64_t epoch = 0;

    static EntryTicket take(state::NotebookState& notebook, auth::AuthState& auth);
    // Busy "this device is signing out or being emptied" once the door
    // closed or moved on, a sign-out or emptying began, or the epoch moved.
    BridgeResult<void> still_good(state::NotebookState& notebook, auth::AuthState& auth) const;
    BridgeResult<void> keep_key(SyncState& sync, state::NotebookState& notebook, auth::AuthState& auth,
                                const AccountId& account, AccountKey key) const;
};

inline constexpr const char* kLeavingOrEmptied = "this device is signing out or being emptied";

// Wall-clock milliseconds since the Unix epoch; 0 before 1970.
std::uint64_t now_ms();

}  // namespace quorvane::sync_client
