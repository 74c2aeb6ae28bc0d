/*
 * Registers the speech commands and answers two of them here; the handler of voice_transcribe is
 * declared in its own header. Both handlers check their arguments before they touch the speech
 * state or start a load. An accepted call answers null and a refused one answers the error.
 */
#include "stt/commands.hpp"

#include "diag/log.hpp"
#include "dispatch/invocation.hpp"
#include "error/debug_text.hpp"
#include "stt/arguments.hpp"
#include "stt/preload.hpp"
#include "stt/stt_state.hpp"
#include "stt/voice_transcribe.hpp"

namespace quorvane::stt {

namespace {

using dispatch::Answer;
using dispatch::Invocation;

Answer stt_speech_load(Invocation& call) {
    auto when = QV_TRY(call.arg<std::string>("when"));
    Loading mode;
    if (when == "launch") {
        mode = Loading::Launch;
    } else if (when == "dictate") {
        mode = Loading::Dictate;
    } else {
        return error::BridgeError::invalid_argument(
            "when", error::debug_quoted(when) + " is not one of launch, dictate");
    }
    diag::changed("speech", "load_mode",
                  mode == Loading::Launch ? diag::Word("launch") : diag::Word("dictate"));
    // Without a registered speech state the mode is stored nowhere, yet the command still
    // succeeds.
    if (auto speech = call.states().get<SttState>()) speech->set_mode(mode);
    return nullptr;
}

Answer stt_preload(Invocation& call) {
    auto language = QV_TRY(call.optional_arg<std::string>("language"));
    auto model = QV_TRY(call.optional_arg<std::string>("model"));
    auto checked = requested_language(language);
    if (!checked) return checked.error();
    if (auto known = known_model(model); !known) return known.error();
    (void)preload(call.states(), std::move(*checked), std::move(model));
    // Null says that the arguments were accepted, not that a model is loaded.
    return nullptr;
}

}  // namespace

quorvane_support::Result<void, std::string> register_commands(dispatch::Dispatcher& dispatcher) {
    // A failed registration returns at once, so the commands after it stay unregistered.
    QV_TRY_VOID(dispatcher.register_command("stt_speech_load", stt_speech_load));
    QV_TRY_VOID(dispatcher.register_command("stt_preload", stt_preload));
    return dispatcher.register_command("voice_transcribe", voice_transcribe);
}

}  // namespace quorvane::stt
