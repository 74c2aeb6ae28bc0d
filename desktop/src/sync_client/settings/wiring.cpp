/*
 * Connects settings sync to the sync cycle and to the signed-in account. The set-up registers the
 * account words, hands the cycle hook to the sync client, installs the account observers and then
 * starts the bridge. From then on the hook runs around sync cycles and the observers run when the
 * session changes. States are looked up in the registry at the time of each call, and a missing
 * one makes the step that needs it do nothing. Callbacks that can arrive after the application
 * ended take its lease before they touch the registry.
 */
#include "sync_client/settings/wiring.hpp"

#include <chrono>
#include <limits>

#include <quorvane_sync/sync.hpp>

#include "auth/auth_state.hpp"
#include "offload/runtime.hpp"
#include "settings_sync/bridge.hpp"
#include "settings_sync/snapshot_dto.hpp"
#include "settings_sync/status.hpp"
#include "state/notebook_state.hpp"
#include "sync_client/drive/cycle.hpp"
#include "sync_client/hub/status.hpp"
#include "sync_client/hub/sync_state.hpp"

namespace quorvane::sync_client {

namespace {

// A system clock set before 1970 gives 0 here, where a plain cast would wrap to a huge number.
std::uint64_t hook_clock_ms() {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

}  // namespace

void AppHook::before_cycle() {
    // `held` is kept until the slot returns, not just tested, so the lease covers each lookup and
    // call below. The other slots follow the same pattern.
    const auto held = lease_->hold();
    if (!held.owns_lock()) return;
    auto bridge = app_.states.get<settings_sync::SettingsBridge>();
    auto store = app_.states.get<settings_sync::SettingsStore>();
    // The clock is passed as a function, so the bridge takes its own reading; after_cycle passes
    // one reading instead.
    if (bridge && store) bridge->before_cycle(*store, hook_clock_ms);
}

void AppHook::after_cycle(state::NotebookState& notebook, bool caught_up, const std::string& account) {
    const auto held = lease_->hold();
    if (!held.owns_lock()) return;
    auto bridge = app_.states.get<settings_sync::SettingsBridge>();
    auto store = app_.states.get<settings_sync::SettingsStore>();
    if (!bridge || !store) return;
    // Taken before the bridge runs, so that the comparison afterwards shows whether this cycle
    // changed a setting. An equal revision emits no event.
    const auto before = store->snapshot().revision;
    // A weak pointer, so the nudge callback does not keep the drive seam alive and does nothing
    // once it is gone.
    std::weak_ptr<sync::DriveSeam> sync = app_.states.get<sync::DriveSeam>();
    dispatch::StateRegistry& states = app_.states;
    const settings_sync::BridgeContext context{*store,
                                               notebook,
                                               [sync] {
                                                   if (auto held = sync.lock()) held->nudge();
                                               },
                                               [&states] { return settings_sync::signed_in(states); },
                                               hook_clock_ms(),
                                               account,
                                               settings_sync::notebook_drive(notebook)};
    bridge->after_cycle(context, caught_up, account);
    if (auto after = store->snapshot(); after.revision != before)
        app_.events.emit(settings_sync::kSettingsChanged, dispatch::EventTarget::all(),
                         settings_sync::snapshot_dto(after));
    auto status = settings_sync::status_of(app_.states);
    if (auto announced = app_.states.get<settings_sync::AnnouncedStatus>()) {
        // The comparison is made under the mutex, and the lock ends with this block, before tell
        // is called. A status equal to the last announced one is not told again; when none was
        // announced yet, it is told.
        std::lock_guard lock(announced->mutex);
        if (announced->status && settings_sync::same_status(*announced->status, status)) return;
    }
    settings_sync::tell(app_, status);
}

void AppHook::on_enrolled() {
    const auto held = lease_->hold();
    if (!held.owns_lock()) return;
    auto bridge = app_.states.get<settings_sync::SettingsBridge>();
    auto store = app_.states.get<settings_sync::SettingsStore>();
    if (!bridge || !store) return;
    bridge->on_enrolled(*store);
    settings_sync::announce_status(app_);
}

std::vector<SettingSeed> AppHook::seed_rows() {
    const auto held = lease_->hold();
    if (!held.owns_lock()) return {};
    auto store = app_.states.get<settings_sync::SettingsStore>();
    if (!store) return {};
    // Beyond what a timestamp holds there is nothing to seed at.
    const std::uint64_t ms = hook_clock_ms();
    // The limit is 9,223,372,036,854,775 ms, so the cast below cannot turn negative and the value
    // still fits 64 bits when multiplied by 1,000.
    if (ms > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max() / 1000)) return {};
    const quorvane_storage::domain::Timestamp at{std::chrono::milliseconds{static_cast<std::int64_t>(ms)}};
    return settings_sync::bridge::seed_rows(*store, at);
}

void AppHook::cycle_failed() {
    const auto held = lease_->hold();
    if (!held.owns_lock()) return;
    if (auto bridge = app_.states.get<settings_sync::SettingsBridge>()) {
        // A failed cycle drops the recorded catch-up, under the mutex that belongs to it.
        std::lock_guard lock(bridge->catch_up.mutex);
        bridge->catch_up.value.reset();
    }
}

std::optional<std::string> AppSyncWords::signed_in() {
    auto auth = states_.get<auth::AuthState>();
    if (!auth) return std::nullopt;
    auto id = auth->user_id();
    if (!id) return std::nullopt;
    // An id that does not parse reads as signed out, and the caller gets the parsed form's text,
    // not the raw id.
    auto parsed = quorvane_sync::AccountId::parse(*id);
    if (!parsed) return std::nullopt;
    return parsed->text();
}

bool AppSyncWords::syncs_here(const std::string& account) {
    auto auth = states_.get<auth::AuthState>();
    auto sync = states_.get<SyncState>();
    auto notebook = states_.get<state::NotebookState>();
    auto parsed = quorvane_sync::AccountId::parse(account);
    if (!auth || !sync || !notebook || !parsed) return false;
    // The qualified name is needed: inside the class, the member of the same name would hide the
    // free function. The same holds in driving.
    return sync_client::syncs_here(States{notebook, sync, auth}, *parsed);
}

bool AppSyncWords::driving() {
    auto auth = states_.get<auth::AuthState>();
    auto sync = states_.get<SyncState>();
    auto notebook = states_.get<state::NotebookState>();
    if (!auth || !sync || !notebook) return false;
    return sync_client::driving(States{notebook, sync, auth});
}

void follow_sessions(dispatch::Services app, std::function<void()> cut_off) {
    auto auth = app.states.get<auth::AuthState>();
    if (!auth) return;
    dispatch::StateRegistry& states = app.states;
    // The registry is captured by reference, so the lease has to be taken before `states` is
    // touched. The lambda shares ownership of the lease, which therefore can still be asked after
    // the registry is gone.
    auth->install_observer([&states, lease = states.lease()](const std::optional<std::string>& who) {
        const auto held = lease->hold();
        if (!held.owns_lock()) return;
        if (auto store = states.get<settings_sync::SettingsStore>()) store->signed_in_as(who);
    });
    auth->install_on_session_changed([app, lease = app.states.lease(), cut_off = std::move(cut_off)] {
        const auto held = lease->hold();
        if (!held.owns_lock()) return;
        if (auto sync = app.states.get<SyncState>()) sync->session_changed();
        if (auto bridge = app.states.get<settings_sync::SettingsBridge>()) bridge->session.fetch_add(1);
        if (cut_off) cut_off();
        offload::run_on_blocking_pool([app, lease] {
            // The task runs later, when the callback's own hold may have been released and the
            // application may have ended, so it takes the lease again.
            const auto still = lease->hold();
            if (still.owns_lock()) settings_sync::announce_status(app);
        });
    });
}

// The bridge starts last, when the words, the cycle hook and the account observers are already in
// place.
void wire_settings_sync(dispatch::Services app, std::function<void()> cut_off) {
    app.states.manage<settings_sync::SyncWords>(std::make_shared<AppSyncWords>(app.states));
    if (auto sync = app.states.get<SyncState>()) sync->hooks().adopt_settings_hook(std::make_shared<AppHook>(app));
    follow_sessions(app, std::move(cut_off));
    // Started here rather than on the pool: a queued start would hold the
    // registry by reference past a set-up that ends first. It reads the
    // registers only once the person agreed to settings sync.
    (void)settings_sync::with_bridge(app.states, [](settings_sync::SettingsBridge& bridge,
                                                    const settings_sync::BridgeContext& context) {
        bridge.start(context.store, context.drive);
    });
}

}  // namespace quorvane::sync_client
