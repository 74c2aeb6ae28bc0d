/*
 * Puts dictation's background parts in place in order: time origin, pill, Escape thread, session
 * watch. The app's registry and its exit step own the Escape thread, while the trigger and the
 * shell reach it only through a weak poke.
 */
#include "dictation/trigger/install.hpp"

#include <chrono>

#include "dictation/trigger/edges.hpp"
#include "dictation/trigger/session_watch.hpp"
#include "shell/windows/dictation_pill.hpp"
#include "shell/windows/labels.hpp"

namespace quorvane::dictation::trigger {

void EscapeThread::poke() {
    std::lock_guard lock(mutex_);
    if (escape_.hold) escape_.hold->poke();
}

std::shared_ptr<EscapeHold> EscapeThread::hold() {
    std::lock_guard lock(mutex_);
    return escape_.hold;
}

void EscapeThread::stop() {
    std::shared_ptr<EscapeHold> ending;
    {
        std::lock_guard lock(mutex_);
        ending = std::move(escape_.hold);
    }
    // Joined outside the lock: a poke meanwhile finds nothing to wake.
    ending.reset();
}

namespace {

quorvane_support::Result<void, error::BridgeError> build_pill(shell::AppHandle& app) {
    shell::Platform& platform = app.platform();
    // The page-load hook below is added only along with a window built here, so a repeated call
    // does not add a second one.
    if (platform.has_window(shell::kDictation)) return {};
    if (auto built = shell::create_dictation_pill(platform); !built)
        return quorvane_support::fail(
            error::BridgeError::invalid("window", std::move(built).error()));
    // The page that drove the take is gone once another one starts loading.
    (void)platform.on_page_load(shell::kDictation,
                                [&app] { cancel_off_thread(app.states(), app.events()); });
    return {};
}

void hold_escape(shell::AppHandle& app, const std::shared_ptr<TriggerHost>& trigger) {
    // Weak, because the Escape thread keeps this callback and would otherwise keep the trigger
    // alive.
    std::weak_ptr<TriggerHost> weak = trigger;
    auto thread = std::make_shared<EscapeThread>(
        start_escape(app.platform(), app.states(), app.events(), [weak] {
            auto live = weak.lock();
            return live ? live->trigger().active() : Active{};
        }));
    // The trigger and the shell both keep this callback; a weak pointer stops them from prolonging
    // the thread's life.
    auto poke = [weak_thread = std::weak_ptr<EscapeThread>(thread)] {
        if (auto live = weak_thread.lock()) live->poke();
    };
    if (auto shell = app.states().get<shell::ShellState>()) shell->set_esc_poke(poke);
    trigger->set_poke(poke);
    // The exit step has its own strong pointer, so the stop does not depend on the registry still
    // holding the thread.
    app.at_exit_first([thread] { thread->stop(); });
    app.states().manage(thread);
}

}  // namespace

// Fixing the start instant first makes event times count from start-up: a key pressed 3 s later is
// stamped about 3000, where otherwise the first press would itself become the origin and read 0.
quorvane_support::Result<void, error::BridgeError> install(
    shell::AppHandle& app, const std::shared_ptr<TriggerHost>& trigger) {
    (void)ms_at(std::chrono::steady_clock::now());
    QV_TRY_VOID(build_pill(app));
    hold_escape(app, trigger);
    watch_session(app, trigger);
    return {};
}

}  // namespace quorvane::dictation::trigger
