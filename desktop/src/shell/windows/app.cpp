/*
 * Turns the command layer's event targets into platform targets, and holds what is handed over for
 * the process's end: release callbacks, engines and an update installer. One mutex guards the
 * callbacks and another the engines and installer, so they can be registered and read from
 * different threads.
 */
#include "shell/windows/app.hpp"

namespace quorvane::shell {

void PlatformEvents::deliver(std::string_view event, const dispatch::EventTarget& target,
                             std::string payload_json) {
    Target to;
    switch (target.kind) {
        case dispatch::EventTarget::Kind::All: to = Target::all(); break;
        case dispatch::EventTarget::Kind::Window: to = Target::window(target.label); break;
        case dispatch::EventTarget::Kind::AllBut: to = Target::all_but(target.label); break;
    }
    // Emitting never fails its caller; a window that is gone misses it.
    (void)platform_.emit(event, to, std::move(payload_json));
}

void AppHandle::at_exit_first(std::function<void()> release) {
    std::lock_guard lock(release_mutex_);
    releases_.push_back(std::move(release));
}

void AppHandle::release_at_exit() {
    std::vector<std::function<void()>> releases;
    {
        std::lock_guard lock(release_mutex_);
        // Taken out under the lock and run after it is let go, so a release may itself call
        // at_exit_first without deadlock; a second call does not repeat them.
        releases.swap(releases_);
    }
    for (auto& release : releases) release();
}

void AppHandle::free_at_exit(std::shared_ptr<FreedAtExit> engine) {
    if (!engine) return;
    std::lock_guard lock(quit_parts_mutex_);
    engines_.push_back(std::move(engine));
}

std::vector<std::shared_ptr<FreedAtExit>> AppHandle::freed_at_exit() const {
    std::lock_guard lock(quit_parts_mutex_);
    // A copy, so the caller can wait on the engines without holding the lock.
    return engines_;
}

void AppHandle::install_updates_with(std::shared_ptr<UpdateInstaller> installer) {
    std::lock_guard lock(quit_parts_mutex_);
    updates_ = std::move(installer);
}

std::shared_ptr<UpdateInstaller> AppHandle::update_installer() const {
    std::lock_guard lock(quit_parts_mutex_);
    return updates_;
}

}  // namespace quorvane::shell
