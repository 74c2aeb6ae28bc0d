#include "dictation/trigger/install.hpp"

#include <chrono>

#include "dictation/history_store.hpp"
#include "dictation/trigger/cancel.hpp"
#include "dictation/trigger/edges.hpp"
#include "dictation/trigger/live_keys.hpp"
#include "dictation/trigger/session_watch.hpp"
#include "shell/dictation_pill.hpp"
#include "shell/labels.hpp"
#include "voice/voice_state.hpp"

namespace quorvane::dictation::trigger {

EscapeThread::EscapeThread(std::unique_ptr<EscKeys> keys, std::function<Active()> active,
                           std::function<bool()> capture_running)
    : keys_(std::move(keys)),
      hold_(std::make_unique<EscapeHold>(*keys_, std::move(active), std::move(capture_running))) {}

void EscapeThread::poke() {
    std::lock_guard lock(mutex_);
    if (hold_) hold_->poke();
}

void EscapeThread::observe(std::uint64_t take, TakeNews news) {
    std::lock_guard lock(mutex_);
    if (hold_) hold_->observe(take, news);
}

void EscapeThread::stop() {
    std::unique_ptr<EscapeHold> ending;
    {
        std::lock_guard lock(mutex_);
        ending = std::move(hold_);
    }
    // Joined outside the lock: a poke meanwhile finds nothing to wake.
    ending.reset();
}

namespace {

quorvane_support::Result<void, error::BridgeError> build_pill(shell::AppHandle& app) {
    shell::Platform& platform = app.platform();
    if (platform.has_window(shell::kDictation)) return {};
    if (auto built = shell::create_dictation_pill(platform); !built)
        return quorvane_support::fail(
            error::BridgeError::invalid("window", std::move(built).error()));
    // The page that drove the take is gone once another one starts loading.
    (void)platform.on_page_load(shell::kDictation, [&app] { cancel_off_thread(app); });
    return {};
}

void start_escape(shell::AppHandle& app, const std::shared_ptr<TriggerHost>& trigger) {
    std::weak_ptr<TriggerHost> weak = trigger;
    auto voice = app.states().get<voice::VoiceState>();
    auto thread = std::make_shared<EscapeThread>(
        // Seam: Escape's own handler (`on_escape`) answers each press of a held key.
        std::make_unique<LiveKeys>(app.platform(), [] {}),
        [weak] {
            auto live = weak.lock();
            return live ? live->trigger().active() : Active{};
        },
        [voice] { return voice && voice->dictation_running(); });
    auto poke = [weak_thread = std::weak_ptr<EscapeThread>(thread)] {
        if (auto live = weak_thread.lock()) live->poke();
    };
    if (auto shell = app.states().get<shell::ShellState>()) shell->set_esc_poke(poke);
    trigger->set_poke(poke);
    app.at_exit_first([thread] { thread->stop(); });
    // Seam: the take pipeline's `DictationState::observe` hands each take's
    // news to `observe`.
    app.states().manage(thread);
}

}  // namespace

quorvane_support::Result<void, error::BridgeError> install(
    shell::AppHandle& app, const std::shared_ptr<TriggerHost>& trigger) {
    (void)ms_at(std::chrono::steady_clock::now());
    QV_TRY_VOID(build_pill(app));
    start_escape(app, trigger);
    watch_session(app, trigger);
    return {};
}

}  // namespace quorvane::dictation::trigger
