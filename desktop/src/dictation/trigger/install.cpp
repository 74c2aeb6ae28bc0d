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
    auto thread = std::make_shared<EscapeThread>();
    // Seam: Escape's own handler (`on_escape`) answers each press of a held key.
    thread->keys = std::make_unique<LiveKeys>(app.platform(), [] {});
    std::weak_ptr<TriggerHost> weak = trigger;
    auto voice = app.states().get<voice::VoiceState>();
    EscapeThread* self = thread.get();
    thread->hold = std::make_unique<EscapeHold>(
        *thread->keys,
        [weak] {
            auto live = weak.lock();
            return live ? live->trigger().active() : Active{};
        },
        [voice, self] {
            const auto take = self->hold->live_take();
            return voice && take && voice->holds_dictation(*take);
        });
    auto poke = [weak_thread = std::weak_ptr<EscapeThread>(thread)] {
        if (auto live = weak_thread.lock()) live->hold->poke();
    };
    if (auto shell = app.states().get<shell::ShellState>()) shell->set_esc_poke(poke);
    trigger->set_poke(poke);
    // Seam: the take pipeline's `DictationState::observe` hands each take's
    // news to `hold->observe`.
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
