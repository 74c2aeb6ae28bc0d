/*
 * Clears what surrounds the notebook when its contents go, carrying on past a part that fails.
 * forget_surroundings is the shared core: the two halves for a running application announce the
 * change and end with a notebook event, while the launch half stays quiet. A state that is not
 * registered is passed over, so a partly set-up application can run these too. The watch is told
 * just before a step runs, so its names come in the order of the calls.
 */
#include "emptied/halves.hpp"

#include "ask/ask_state.hpp"
#include "ask/reembed.hpp"
#include "cleanup/provider_cleanup.hpp"
#include "diag/log.hpp"
#include "dictation/history_store.hpp"
#include "notifications/alert_center/alert_center.hpp"
#include "notifications/scheduler.hpp"
#include "settings_sync/bridge.hpp"
#include "state/notebook_state.hpp"
#include "sync/forgets.hpp"
#include "voice/voice_state.hpp"
#include "voice_spool/voice_spool.hpp"

namespace quorvane::emptied {

namespace {

enum class Announce { Yes, No };

void forget_surroundings(Host& host, Announce announce) {
    if (auto notebook = host.states.get<state::NotebookState>()) {
        tell_watch(host.states, "sync::forget_compaction_marks");
        sync::forget_compaction_marks(notebook->path());
    }
    // Only once the notebook is empty: forgetting earlier would ring the last
    // day's alerts of the old entries again.
    // The question pipeline's picture of the old notebook; a sweep it
    // stopped is told to the windows as ended.
    if (auto ask = host.states.get<ask::AskState>(); ask && ask->forget_notebook())
        ask::emit_reembed({host.states, host.events}, ask->packs->active(), false);
    if (auto reminders = host.states.get<notifications::NotificationScheduler>())
        reminders->forget_handled();
    if (auto center = host.states.get<notifications::alert_center::AlertCenter>())
        center->remove_delivered();
    // These lines only report to the watch. The forgetting itself is the one call below, which is
    // made whether or not a store is registered.
    if (host.states.has<settings_sync::SettingsStore>()) {
        if (host.states.has<settings_sync::SettingsBridge>())
            tell_watch(host.states, "settings_sync::SettingsBridge::forget");
        tell_watch(host.states, "settings_sync::SettingsStore::forget_sync_state");
    }
    if (announce == Announce::Yes) {
        settings_sync::forget_sync_state({host.states, host.events});
    } else {
        settings_sync::forget_sync_state_quietly(host.states);
    }
}

// The voice-note spool and the capture that writes into it; the failure, if any.
std::optional<voice_spool::IoError> clear_voice(Host& host) {
    auto spool = host.states.get<voice_spool::VoiceSpool>();
    if (!spool) return std::nullopt;
    // The capture goes first: one still running could write a recording back into a spool already
    // cleared.
    if (auto voice = host.states.get<voice::VoiceState>()) voice->discard(*spool);
    auto cleared = spool->clear();
    if (!cleared) return cleared.error();
    return std::nullopt;
}

}  // namespace

void host_half(Host& host) {
    forget_surroundings(host, Announce::Yes);
    if (auto failed = clear_voice(host))
        diag::warn("voice", "recordings_waiting_outlive_emptying",
                   {{"error", diag::Value::error(failed->text())}});
    // Sent last, and even when the spool could not be cleared, so a window that reacts to it finds
    // the other surroundings already dealt with.
    host.events.emit(kEmptiedEvent, dispatch::EventTarget::all());
}

void replaced_host_half(Host& host) {
    forget_surroundings(host, Announce::Yes);
    host.events.emit(kReplacedEvent, dispatch::EventTarget::all());
}

// Neither notebook event is emitted here; a notice owed to the user stays in the journal until the
// page asks for it.
void host_half_at_launch(Host& host, bool with_voice) {
    forget_surroundings(host, Announce::No);
    if (with_voice) (void)clear_voice(host);
}

void provider_half(Host& host, bool clear_key_now) {
    auto provider = host.states.get<cleanup::ProviderCleanup>();
    if (!provider) return;
    tell_watch(host.states, clear_key_now ? "cleanup::ProviderCleanup::wipe(now)"
                                          : "cleanup::ProviderCleanup::wipe(owed)");
    if (auto wiped = provider->wipe(clear_key_now); !wiped)
        diag::warn("dictation", "ai_provider_setup_outlives_emptying",
                   {{"kind", diag::Value::word(diag::Word::trusted(wiped.error().kind()))}});
}

quorvane_support::Result<void, error::BridgeError> dictation_half(Host& host) {
    auto dictation = host.states.get<dictation::DictationState>();
    if (dictation) {
        tell_watch(host.states, "dictation::cancel_all");
        // Dictation is stopped before its spool is cleared, so that one in progress does not leave
        // new audio behind.
        dictation->cancel_all();
        tell_watch(host.states, "dictation::clear_spool");
        if (auto cleared = dictation->clear_spool(); !cleared)
            diag::warn("dictation", "dictation_audio_outlives_emptying",
                       {{"error", diag::Value::error(cleared.error().text())}});
    }
    // Reached even after a failed spool clearing, and without a dictation state. With no history
    // store there is nothing to wipe, which counts as success.
    if (auto history = host.states.get<dictation::HistoryStore>()) return history->wipe();
    return {};
}

void quietly(const quorvane_support::Result<void, error::BridgeError>& wiped) {
    if (!wiped)
        diag::warn("dictation", "history_removal_owed_until_open",
                   {{"error", diag::Value::error(wiped.error().display())}});
}

}  // namespace quorvane::emptied
