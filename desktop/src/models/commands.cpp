/*
 * Connects the front end's model commands to the model store. A handler reads its arguments,
 * fetches the shared state from the registry and turns the result into an answer or an error.
 * Status and row queries run through offload::off_thread, while downloads go to download.cpp,
 * which does its own offloading. The handlers share one ModelState, and that is how a cancel
 * command reaches a download started by another call.
 */
#include "models/commands.hpp"

#include "error/debug_text.hpp"
#include "models/download.hpp"
#include "models/ml_commands.hpp"
#include "models/model_state.hpp"
#include "models/status.hpp"
#include "models/stt_models.hpp"
#include "offload/off_thread.hpp"
#include "quorvane_support/utf8.hpp"

namespace quorvane::models {
namespace {

using dispatch::Answer;
using dispatch::Invocation;
using error::BridgeError;
using Json = quorvane_support::Result<nlohmann::ordered_json, BridgeError>;

// Installed and cancelled both answer null; the events tell them apart.
Answer finished(const FetchResult& result) {
    // Only a failure becomes an error; a cancelled download is a normal outcome here.
    if (!result) return result.error();
    return nullptr;
}

// The key is optional and goes to resolve_key as it came, absent or not. An error there ends the
// command before the store is claimed, so no download event is emitted for it.
Answer stt_model_download(Invocation& call) {
    auto key = QV_TRY(call.optional_arg<std::string>("key"));
    auto state = QV_TRY(call.state<ModelState>("models"));
    auto model = resolve_key(key);
    if (!model) return model.error();
    return finished(download_speech({call.states(), call.events()}, state, **model, "button"));
}

// The key is resolved inside the offloaded work, so a bad key comes back through the same error
// path as a task that failed.
Answer stt_model_status(Invocation& call) {
    auto key = QV_TRY(call.optional_arg<std::string>("key"));
    auto state = QV_TRY(call.state<ModelState>("models"));
    // Capturing by reference relies on off_thread returning only when the work is over, as key and
    // state are locals of this call.
    auto status = offload::off_thread([&]() -> Json {
        const SttModel* model = QV_TRY(resolve_key(key));
        return status_of(*state, *model).json();
    });
    if (!status) return status.error();
    return Answer::value(*status);
}

Answer stt_model_remove_command(Invocation& call) {
    auto key = QV_TRY(call.optional_arg<std::string>("key"));
    auto state = QV_TRY(call.state<ModelState>("models"));
    auto removed = stt_model_remove(call.states(), *state, key);
    if (!removed) return removed.error();
    return Answer::value(*removed);
}

// Raises the flag that a running transfer shares and answers at once, without waiting for the
// transfer to stop. With nothing running the flag has no lasting effect, because run_download
// lowers it when it starts.
Answer stt_model_cancel_download(Invocation& call) {
    auto state = QV_TRY(call.state<ModelState>("models"));
    state->cancel->store(true);
    return nullptr;
}

Answer cleanup_model_download(Invocation& call) {
    auto state = QV_TRY(call.state<ModelState>("models"));
    return finished(download_cleanup({call.states(), call.events()}, state, "button"));
}

Answer cleanup_model_status(Invocation& call) {
    auto state = QV_TRY(call.state<ModelState>("models"));
    auto status = offload::off_thread([&]() -> Json { return cleanup_status_of(*state).json(); });
    if (!status) return status.error();
    return Answer::value(*status);
}

Answer cleanup_model_remove_command(Invocation& call) {
    auto state = QV_TRY(call.state<ModelState>("models"));
    auto removed = cleanup_model_remove(call.states(), *state);
    if (!removed) return removed.error();
    return Answer::value(*removed);
}

// The answer names the language heard and the model preferred, taken from
// the caller's values. No language code or model key comes near the quoting
// limit, so a longer value names neither and is refused here, quoted capped:
// no answer carries a caller's text back at length.
quorvane_support::Result<void, BridgeError> short_enough(std::string_view field,
                                                         const std::optional<std::string>& value) {
    // The value passes when its longest prefix within the quoting limit is the whole value. An
    // absent value passes too, and so does an empty one, whose prefix and size are both 0.
    if (!value || quorvane_support::utf8::prefix_bytes(*value, quorvane_support::utf8::quote_limit) == value->size())
        return {};
    return quorvane_support::fail(
        BridgeError::invalid(field, error::debug_quoted(*value) + " is too long to name one"));
}

// Both texts are checked before any state is fetched, so an overlong value is refused without work
// on the pool.
Answer stt_models(Invocation& call) {
    auto language = QV_TRY(call.optional_arg<std::string>("language"));
    auto preferred = QV_TRY(call.optional_arg<std::string>("preferred"));
    QV_TRY_VOID(short_enough("language", language));
    QV_TRY_VOID(short_enough("preferred", preferred));
    auto state = QV_TRY(call.state<ModelState>("models"));
    auto room = QV_TRY(call.state<stt_models::SpeechRoom>("stt"));
    std::vector<std::string> device;
    // Unlike the two states above, the device's languages are optional: without that state, or
    // without a reader in it, the list stays empty and the rows are still built.
    if (auto languages = call.states().get<stt_models::DeviceLanguages>();
        languages && languages->read)
        device = languages->read();
    auto answer = offload::off_thread([&]() -> Json {
        // The rows are worked out from the store, the request and the memory first, and then
        // adjusted for what the processor lacks.
        auto rows = stt_models::stt_models_for(*state, language, preferred, room->memory(), device);
        return stt_models::on_this_processor(std::move(rows), room->missing_cpu());
    });
    if (!answer) return answer.error();
    return Answer::value(*answer);
}

}  // namespace

// Registration stops at the first command that is refused and returns that error, so a later
// command is not registered after a failure. The search-pack commands come last and their result
// is the final answer.
quorvane_support::Result<void, std::string> register_commands(dispatch::Dispatcher& dispatcher) {
    QV_TRY_VOID(dispatcher.register_command("stt_model_download", stt_model_download));
    QV_TRY_VOID(dispatcher.register_command("stt_model_status", stt_model_status));
    QV_TRY_VOID(dispatcher.register_command("stt_model_remove", stt_model_remove_command));
    QV_TRY_VOID(
        dispatcher.register_command("stt_model_cancel_download", stt_model_cancel_download));
    QV_TRY_VOID(dispatcher.register_command("cleanup_model_download", cleanup_model_download));
    QV_TRY_VOID(dispatcher.register_command("cleanup_model_status", cleanup_model_status));
    QV_TRY_VOID(dispatcher.register_command("cleanup_model_remove", cleanup_model_remove_command));
    QV_TRY_VOID(dispatcher.register_command("stt_models", stt_models));
    return register_ml_commands(dispatcher);
}

}  // namespace quorvane::models
