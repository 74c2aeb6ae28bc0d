/*
 * Keeps the sync client's outgoing calls in separate slots, each guarded by its own mutex.
 * Installing swaps a shared pointer in under the lock; announcing copies that pointer under the
 * lock and calls through the copy. A hook may therefore install another in its own slot without
 * deadlock, and a replaced hook lives until its running call returns.
 */
#include "sync_client/hub/app_hooks.hpp"

#include "diag/log.hpp"
#include "sync_client/hub/slot_lock.hpp"

namespace quorvane::sync_client {

namespace {

void call_client_hook(const std::shared_ptr<std::function<void()>>& hook) {
    // The pointer is null until the first install, and an installed function may itself be empty;
    // calling an empty one would throw std::bad_function_call.
    if (hook && *hook) (*hook)();
}

}  // namespace

void AppHooks::adopt_settings_hook(std::shared_ptr<SettingsCycleHook> hook) {
    SlotLock leaf(settings_hook_mutex_);
    settings_hook_ = std::move(hook);
}

std::shared_ptr<SettingsCycleHook> AppHooks::settings_hook() {
    SlotLock leaf(settings_hook_mutex_);
    return settings_hook_;
}

std::vector<SettingSeed> AppHooks::settings_seed() {
    SlotLock leaf(settings_hook_mutex_);
    // The rows are built under the slot's mutex, so seed_rows must not come back to this slot.
    return settings_hook_ ? settings_hook_->seed_rows() : std::vector<SettingSeed>{};
}

void AppHooks::settings_enrolled() {
    auto hook = settings_hook();
    if (!hook) return;
    try {
        hook->on_enrolled();
    } catch (...) {
        diag::warn("sync", "settings_sync_panicked", {{"when", diag::Value::word("after the enrolment")}});
    }
}

void AppHooks::install_notebook_changed(NotebookChanged hook) {
    SlotLock leaf(notebook_changed_mutex_);
    notebook_changed_ = std::make_shared<NotebookChanged>(std::move(hook));
}

void AppHooks::install_notebook_changed(std::function<void()> hook) {
    // The wrapper is never empty, even around an empty `hook`, so the announcer's own test passes
    // and the emptiness has to be tested inside.
    install_notebook_changed(NotebookChanged([hook = std::move(hook)](const ChangedNotes&) {
        if (hook) hook();
    }));
}

void AppHooks::install_notices_changed(std::function<void()> hook) {
    SlotLock leaf(notices_changed_mutex_);
    notices_changed_ = std::make_shared<std::function<void()>>(std::move(hook));
}

void AppHooks::install_notes_written(NotesWritten hook) {
    SlotLock leaf(notes_written_mutex_);
    notes_written_ = std::make_shared<NotesWritten>(std::move(hook));
}

void AppHooks::announce_notes_written(state::NotebookState& notebook,
                                       const std::vector<quorvane_storage::domain::Uuid>& ids) {
    std::shared_ptr<NotesWritten> hook;
    {
        SlotLock leaf(notes_written_mutex_);
        hook = notes_written_;
    }
    // A pass that wrote no notes makes no call.
    if (hook && *hook && !ids.empty()) (*hook)(notebook, ids);
}

void AppHooks::announce_notebook_changed(const ChangedNotes& notes) {
    std::shared_ptr<NotebookChanged> hook;
    {
        SlotLock leaf(notebook_changed_mutex_);
        hook = notebook_changed_;
    }
    if (hook && *hook) (*hook)(notes);
}

void AppHooks::announce_notices_changed() {
    std::shared_ptr<std::function<void()>> hook;
    {
        SlotLock leaf(notices_changed_mutex_);
        hook = notices_changed_;
    }
    call_client_hook(hook);
}

}  // namespace quorvane::sync_client
