// Settings sync wired into the sync cycle, the signed-in session and the
// launch: the cycle hook, what settings sync asks of the account and the
// sync client, the two account hooks and the bridge's start.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dispatch/invocation.hpp"
#include "settings_sync/sync_words.hpp"
#include "shell/windows/app.hpp"
#include "sync_client/hub/settings_hook.hpp"

namespace quorvane::sync_client {

// The settings-sync side of every sync cycle; each slot looks up the states
// it needs and does nothing when one is missing.
class AppHook : public SettingsCycleHook {
public:
    explicit AppHook(dispatch::Services app) : app_(app), lease_(app.states.lease()) {}
    void before_cycle() override;
    void after_cycle(state::NotebookState& notebook, bool caught_up, const std::string& account) override;
    void on_enrolled() override;
    std::vector<SettingSeed> seed_rows() override;
    void cycle_failed() override;

private:
    dispatch::Services app_;
    // The drive loop calls these from its own thread, which outlives the
    // application; each slot does nothing once the application ended.
    std::shared_ptr<dispatch::AppLease> lease_;
};

// The signed-in account and the sync client's words, read through the
// registry at each call.
class AppSyncWords : public settings_sync::SyncWords {
public:
    explicit AppSyncWords(dispatch::StateRegistry& states) : states_(states) {}
    std::optional<std::string> signed_in() override;
    bool syncs_here(const std::string& account) override;
    bool driving() override;

private:
    dispatch::StateRegistry& states_;
};

// Fills the two hooks of the account state: the signed-in account goes to
// the settings store; a change of session reaches the sync client, then the
// bridge's session count, then `cut_off`, then a status on the blocking pool.
void follow_sessions(dispatch::Services app, std::function<void()> cut_off);

// The set-up's settings-sync wiring, once the store, the bridge and the
// announced status are registered.
void wire_settings_sync(dispatch::Services app, std::function<void()> cut_off);

}  // namespace quorvane::sync_client
