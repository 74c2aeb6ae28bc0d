/*
 * Two dispatcher commands that act on the recording queue and the running voice note together,
 * looking both up in the state registry at each call. The voice state is optional in both, so the
 * queue's part is still done without one.
 */
#include "voice/spool_commands.hpp"

#include "dispatch/invocation.hpp"
#include "voice/voice_state.hpp"
#include "voice_spool/voice_spool.hpp"

namespace quorvane::voice {

namespace {

using dispatch::Answer;
using dispatch::Invocation;
using error::BridgeError;
using voice_spool::VoiceSpool;

Answer voice_spool_clear(Invocation& call) {
    auto spool = call.states().get<VoiceSpool>();
    // With no spool there is nothing to clear, so this counts as success; the other command
    // answers a missing spool with an error.
    if (!spool) return nullptr;
    if (auto voice = call.states().get<VoiceState>()) voice->discard(*spool);
    if (auto cleared = spool->clear(); !cleared)
        return BridgeError::audio("could not remove the recordings: " + cleared.error().text());
    return nullptr;
}

Answer voice_spool_selected_device(Invocation& call) {
    auto spool = QV_TRY(call.state<VoiceSpool>("voice spool"));
    spool->remark_on_device();
    // The spool lock is let go before the voice state's is taken.
    if (auto voice = call.states().get<VoiceState>()) voice->lift_note_cap();
    return nullptr;
}

}  // namespace

quorvane_support::Result<void, std::string> register_spool_commands(
    dispatch::Dispatcher& dispatcher) {
    QV_TRY_VOID(dispatcher.register_command("voice_spool_clear", voice_spool_clear));
    return dispatcher.register_command("voice_spool_selected_device", voice_spool_selected_device);
}

}  // namespace quorvane::voice
