// What the sync client calls in the rest of the application, as the sync
// state keeps it (sync.hooks()): settings sync's part in every cycle
// (settings_hook.hpp), and the announcements that the notebook changed, that
// a pass wrote notes and that the account notices changed. `spawn` installs
// the announcements; tests install their own.
//
//   sync.hooks().install_notebook_changed([&] { ++changed; });
//   sync.hooks().announce_notebook_changed();   // after a pass changed the notebook
//   sync.hooks().announce_notebook_changed(ids);   // after a pass changed these notes only
//
// Each slot is a leaf (slot_lock.hpp). A hook is called after its slot's
// mutex is released; `settings_seed` alone calls under it.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "quorvane_storage/domain.hpp"
#include "sync_client/hub/settings_hook.hpp"

namespace quorvane::state {
class NotebookState;
}

namespace quorvane::sync_client {

class AppHooks {
public:
    void adopt_settings_hook(std::shared_ptr<SettingsCycleHook> hook);
    std::shared_ptr<SettingsCycleHook> settings_hook();
    std::vector<SettingSeed> settings_seed();
    void settings_enrolled();

    // The notes a change wrote, by id; none when it may have changed any
    // part of the notebook (the windows then read all of it again).
    using ChangedNotes = std::optional<std::vector<quorvane_storage::domain::Uuid>>;
    using NotebookChanged = std::function<void(const ChangedNotes&)>;
    void install_notebook_changed(NotebookChanged hook);
    // A hook that only counts the announcements.
    void install_notebook_changed(std::function<void()> hook);
    void announce_notebook_changed(const ChangedNotes& notes = std::nullopt);
    // After a pass wrote notes (its transactions committed): their vectors
    // are brought up to date. Installed by `spawn` over the ask state.
    using NotesWritten = std::function<void(state::NotebookState&, const std::vector<quorvane_storage::domain::Uuid>&)>;
    void install_notes_written(NotesWritten hook);
    void announce_notes_written(state::NotebookState& notebook, const std::vector<quorvane_storage::domain::Uuid>& ids);
    void install_notices_changed(std::function<void()> hook);
    void announce_notices_changed();

private:
    std::mutex settings_hook_mutex_;
    std::shared_ptr<SettingsCycleHook> settings_hook_;
    std::mutex notebook_changed_mutex_;
    std::shared_ptr<NotebookChanged> notebook_changed_;
    std::mutex notes_written_mutex_;
    std::shared_ptr<NotesWritten> notes_written_;
    std::mutex notices_changed_mutex_;
    std::shared_ptr<std::function<void()>> notices_changed_;
};

}  // namespace quorvane::sync_client
