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
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <quorvane_storage/domain.hpp>
#include <quorvane_sync/sync.hpp>

#include "settings_sync/drive.hpp"
#include "settings_sync/store.hpp"
#include "settings_sync/vocab.hpp"

namespace quorvane::dispatch {
class StateRegistry;
struct Services;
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

// One line of the join question: this device's value against the account's.
struct Conflict {
    Value local;
    Value remote;
    const SyncedSetting* setting = nullptr;

    friend bool operator==(const Conflict&, const Conflict&) = default;
};

// A type keyword that could not take effect. `undone` false: it arrived from
// another device and clashes; true: an undo could not bring this device's
// earlier keyword back.
struct Collision {
    std::string keyword;  // as received; a switch reads "true" or "false"
    const SyncedSetting* setting = nullptr;
    bool undone = false;

    friend bool operator==(const Collision&, const Collision&) = default;
};

// What applying one arriving value gave.
enum class Outcome : std::uint8_t { Same, Applied, NotApplied, Collides };

// What the person is shown of settings sync.
struct Shown {
    std::vector<Collision> collisions;
    std::vector<const SyncedSetting*> replaced;
    std::optional<std::vector<Conflict>> question;
    std::optional<std::vector<std::pair<const SyncedSetting*, Value>>> undo;  // values from before
    std::uint64_t undo_id = 0;  // 0 exactly when `undo` is absent

    friend bool operator==(const Shown&, const Shown&) = default;
};

using Shortcuts = std::set<std::string, std::less<>>;
using SettingValues = std::vector<std::pair<const SyncedSetting*, Value>>;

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

// The gate of an answer, held; `stale` when the session moved.
struct Tap {
    std::unique_lock<std::mutex> gate;
    std::optional<std::string> account;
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

    // Settling after a sync cycle that ran for `account`; `caught_up` when
    // nothing more waits at the relay. Holds `gate` throughout.
    void after_cycle(const BridgeContext& context, bool caught_up, const std::string& account);
    // The signed-in account; forgets what was shown when the account or the
    // session moved since the last look.
    std::optional<std::string> follow_account(const BridgeContext& context);
    // This device has just enrolled in an account: it joins afresh.
    void on_enrolled(SettingsStore& store);

    // The answers of the person. Each passes the gate with the session of
    // the status it answers; an older session changes nothing.
    std::optional<Tap> gate_for_tap(const BridgeContext& context, std::uint64_t session);
    void forget_shown();
    void told(SettingsStore& store, bool keep_on, const std::optional<std::string>& account);
    void acknowledge(const BridgeContext& context, bool keep_on, std::uint64_t session);
    void acknowledge_as_shown(const BridgeContext& context, std::uint64_t session);
    void set_include(const BridgeContext& context, bool on, std::uint64_t session);
    void keep_this_device(const BridgeContext& context, std::uint64_t session);
    void use_other_devices(const BridgeContext& context, std::uint64_t session);
    void undo(const BridgeContext& context, std::uint64_t session);
    void dismiss_undo();
    void dismiss_replaced(const SyncedSetting* setting);  // none: all
    void dismiss_collision(const SyncedSetting& setting);
    // After the person wrote `setting` here.
    void on_user_write(const BridgeContext& context, const SyncedSetting& setting);
    // A copy of what is shown, or nothing shown when the bridge last looked
    // at another account or an older session.
    Shown shown_for(const std::optional<std::string>& account);

    // Applying one value that arrived from another device.
    static Outcome apply_remote(SettingsStore& store, const SyncedSetting& setting, const Value& arriving,
                                const Shortcuts& shortcuts, const std::optional<Value>& base, bool unless_pending);
    // The two type keywords written together, or neither; one Outcome per
    // pair, in input order (never Collides).
    static std::vector<std::pair<const SyncedSetting*, Outcome>> apply_keywords(
        SettingsStore& store, const SettingValues& pairs, const std::optional<SettingValues>& bases,
        bool unless_pending);
    // The keyword pair to apply together: exactly two, folding differently,
    // neither a category shortcut.
    static std::optional<SettingValues> arriving_keywords(const SettingValues& pairs, const Shortcuts& shortcuts);
    // Every category's shortcut, folded; none when the categories cannot be
    // read (logged).
    static std::optional<Shortcuts> category_shortcuts(state::NotebookState& notebook);

private:
    void settle(const BridgeContext& context, bool caught_up, const std::string& account);
    bool settle_pending(const BridgeContext& context);
    void apply_arrived(const BridgeContext& context);
    void join(const BridgeContext& context);
};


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
// A keyword value as a line shows it; a switch reads "true" or "false".
std::string keyword_text(const Value& value);
// The keyword setting beside a keyword setting.
const SyncedSetting& other_keyword(const SyncedSetting& setting);
// What the registers read as for `setting`; none without its register.
const Received* reading_of(const std::vector<std::pair<const SyncedSetting*, Received>>& readings,
                           const SyncedSetting& setting);
// Storage key -> register text form of the pairs named by a wire key.
SeenRegisters seen_of(const RegisterList& registers);
// The settings that differ from their default, in index order, when
// settings travel (included and acknowledged); else none.
std::vector<quorvane_sync::migrate::SettingSeed> seed_rows(const SettingsStore& store,
                                                           quorvane_storage::domain::Timestamp at);

}  // namespace bridge

// What putting the type keywords back gave: the settings written and the
// lines saying which earlier keywords could not come back.
struct KeywordsBack {
    std::vector<const SyncedSetting*> written;
    std::vector<Collision> lines;
};

// Puts the earlier keywords of `entries` back where they clash with nothing,
// in passes until none is held back; none when the joint write found the
// keywords changed under it. Runs with the bridge's `shown` held.
std::optional<KeywordsBack> restore_keywords(SettingsStore& store, const SettingValues& entries,
                                             const Shortcuts& shortcuts,
                                             const std::vector<std::pair<const SyncedSetting*, Received>>& readings,
                                             const std::map<std::string, Value, std::less<>>& adopted,
                                             std::int64_t now_ms);

// Forgets the settings-sync state (through the bridge when there is one,
// else the store) without announcing a status.
void forget_sync_state_quietly(dispatch::StateRegistry& states);
// The same, then the resulting settings-sync status is announced.
void forget_sync_state(dispatch::Services app);

}  // namespace quorvane::settings_sync
