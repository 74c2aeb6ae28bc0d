// The bridge between the settings store and the settings record's registers
// in the sync engine: reading the registers, uploading a pending local value,
// the test whether settings sync runs for an account, the seeds of a new
// account, and the catch-up note taken before a run of sync cycles.
//
// Lock order: `gate`, then `shown`, then the store's lock; under `gate` the
// other locks (`catch_up`, `followed`, `shown`, `adopted`, the store's, the
// notebook's writer lock) are taken one at a time, and the store's lock is
// never held with the notebook's writer lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <quorvane_storage/domain.hpp>
#include <quorvane_sync/registers.hpp>

#include "settings_sync/drive.hpp"
#include "settings_sync/store.hpp"
#include "settings_sync/vocab.hpp"

namespace quorvane::dispatch {
class StateRegistry;
}
namespace quorvane::state {
class NotebookState;
}

namespace quorvane::settings_sync {

using RegisterList = std::vector<std::pair<std::string, quorvane_sync::RegisterValue>>;

// The note taken before the first cycle of a run that has not caught up.
struct CatchUp {
    std::uint64_t write_counter = 0;  // the store's count of user writes then
    std::uint64_t started_ms = 0;     // wall clock then; 0 before 1970
    std::uint32_t cycles = 0;         // cycles ended since

    friend bool operator==(const CatchUp&, const CatchUp&) = default;
};

// What the person is shown of settings sync; nothing is shown yet.
struct Shown {};

// One seed of the settings record for a new account.
struct SettingSeed {
    std::string name;  // the setting's wire key
    quorvane_sync::RegisterValue value;
    quorvane_storage::domain::Timestamp at;

    friend bool operator==(const SettingSeed&, const SettingSeed&) = default;
};

// What every bridge operation that needs it receives, built afresh for each
// command and each cycle.
struct BridgeContext {
    SettingsStore& store;
    state::NotebookState& notebook;
    std::function<void()> nudge;                             // wakes the sync loop, when there is one
    std::function<std::optional<std::string>()> signed_in;   // the signed-in account id
    std::uint64_t now_ms = 0;                                // wall clock when built; 0 before 1970
    std::optional<std::string> synced_account;               // the account the notebook syncs for
    RegisterDrive drive;                                     // the notebook's engine, under its writer lock
};

template <class T>
struct Guarded {
    std::mutex mutex;
    T value;
};

class SettingsBridge {
public:
    Guarded<std::map<std::string, Value, std::less<>>> adopted;  // wire key -> value the last take wrote
    std::mutex gate;
    Guarded<std::optional<CatchUp>> catch_up;
    Guarded<std::pair<std::optional<std::string>, std::uint64_t>> followed;  // (none, 0) at creation
    Guarded<Shown> shown;
    std::atomic<std::uint64_t> session{0};   // raised at every sign-in and sign-out
    std::atomic<std::uint64_t> undo_ids{0};  // numbers the undo offers

    // At launch: reads the registers once when settings travel, so a user
    // write before the first cycle takes its base from them.
    void start(SettingsStore& store, const RegisterDrive& drive);
    // Forgets the shown state, the note and the store's sync bookkeeping for
    // a gone account.
    void forget(SettingsStore& store);
    // Takes the catch-up note unless one is held.
    void before_cycle(SettingsStore& store, const std::function<std::uint64_t()>& clock_ms);

    // Whether settings sync runs for `account`.
    static bool syncing(const BridgeContext& context, const std::optional<std::string>& account);
    // The settings record's registers that hold a value, as read; the seen
    // registers of the store follow them. None without an engine or when
    // the read failed (logged).
    static std::optional<RegisterList> registers(SettingsStore& store, const RegisterDrive& drive);
    // Uploads the setting's stored value into its register; ends the pending
    // write when the uploaded value is still the stored one.
    static void upload(const BridgeContext& context, const SyncedSetting& setting);
};

struct AnnouncedStatus {};

namespace bridge {

// "b:true", "t:dark", "?:" and the debug text of any other kind.
std::string register_text(const quorvane_sync::RegisterValue& value);
quorvane_sync::RegisterValue register_value(const Value& value);
// One register value read by the setting's received-value rules.
Received received(const SyncedSetting& setting, const quorvane_sync::RegisterValue& value);
// The pairs named by a wire key, each with what its value reads as.
std::vector<std::pair<const SyncedSetting*, Received>> readable(const RegisterList& registers);
// The text type keywords and category shortcuts are compared in.
std::string fold(const Value& value);
// Storage key -> register text form of the pairs named by a wire key.
SeenRegisters seen_of(const RegisterList& registers);
// The settings that differ from their default, in index order, when
// settings travel (included and acknowledged); else none.
std::vector<SettingSeed> seed_rows(const SettingsStore& store, quorvane_storage::domain::Timestamp at);

}  // namespace bridge

// Forgets the settings-sync state (through the bridge when there is one,
// else the store) without announcing a status.
void forget_sync_state_quietly(dispatch::StateRegistry& states);
// The same, then the resulting settings-sync status is announced; no status
// is announced until settings sync is built.
void forget_sync_state(dispatch::StateRegistry& states);

}  // namespace quorvane::settings_sync
