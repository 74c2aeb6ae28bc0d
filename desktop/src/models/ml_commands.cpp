/*
 * Binds command names to the functions that download, check, remove and choose the search-pack
 * files. Each handler fetches its arguments and stores from the call, returning early if one is
 * unavailable, then passes them on and wraps the result as an Answer. The handlers keep no state
 * of their own: what lasts between calls lives in the "models" and "packs" stores, so a cancel
 * reaches a running download through the shared store.
 */
#include "models/ml_commands.hpp"

#include "models/ml_models.hpp"
#include "models/search_pack.hpp"
#include "offload/off_thread.hpp"

namespace quorvane::models {
namespace {

using dispatch::Answer;
using dispatch::Invocation;
using error::BridgeError;

// A value that is not a string and a string that names no pack end in the same error text.
quorvane_support::Result<SearchPack, std::string> read_pack(const nlohmann::json& value) {
    if (value.is_string())
        if (auto pack = search_pack_from(value.get<std::string>())) return *pack;
    return quorvane_support::fail(std::string("expected one of `english`, `multilingual`"));
}

Answer ask_model_download_command(Invocation& call) {
    auto key = QV_TRY(call.arg<std::string>("key"));
    auto state = QV_TRY(call.state<MlModelState>("models"));
    // A cancelled download is not an error here: it comes back as the value false, and only a
    // failed one takes the error branch.
    auto done = ask_model_download({call.states(), call.events()}, state, key);
    if (!done) return done.error();
    return Answer::value(*done);
}

// Building the rows may hash files of hundreds of megabytes, so it goes through off_thread; the
// lambda can borrow `state` because the handler uses the finished rows before it returns.
Answer ask_model_status(Invocation& call) {
    auto state = QV_TRY(call.state<MlModelState>("models"));
    auto rows = offload::off_thread(
        [&]() -> quorvane_support::Result<nlohmann::ordered_json, BridgeError> {
            return statuses(*state);
        });
    if (!rows) return rows.error();
    return Answer::value(*rows);
}

Answer ask_model_remove_command(Invocation& call) {
    auto key = QV_TRY(call.arg<std::string>("key"));
    auto state = QV_TRY(call.state<MlModelState>("models"));
    auto removed = ask_model_remove(call.states(), *state, key);
    if (!removed) return removed.error();
    return Answer::value(*removed);
}

Answer ask_model_cancel_download(Invocation& call) {
    auto state = QV_TRY(call.state<MlModelState>("models"));
    // Only raises the flag and answers null at once, without waiting for the transfer to stop.
    // With nothing running it has no lasting effect, since the next download lowers the flag
    // before it begins.
    state->cancel->store(true);
    return nullptr;
}

Answer ask_pack_status(Invocation& call) {
    auto packs = QV_TRY(call.state<PackStore>("packs"));
    auto models = QV_TRY(call.state<MlModelState>("models"));
    return Answer::value(status(*packs, *models));
}

Answer ask_set_pack_command(Invocation& call) {
    auto pack = QV_TRY(call.arg_with<SearchPack>("pack", read_pack));
    auto packs = QV_TRY(call.state<PackStore>("packs"));
    auto models = QV_TRY(call.state<MlModelState>("models"));
    auto answer = ask_set_pack({call.states(), call.events()}, *packs, *models, pack);
    if (!answer) return answer.error();
    return Answer::value(*answer);
}

}  // namespace

// Stops at the first name that cannot be registered and returns that error; names registered
// before it are not withdrawn here.
quorvane_support::Result<void, std::string> register_ml_commands(dispatch::Dispatcher& dispatcher) {
    QV_TRY_VOID(dispatcher.register_command("ask_model_download", ask_model_download_command));
    QV_TRY_VOID(dispatcher.register_command("ask_model_status", ask_model_status));
    QV_TRY_VOID(dispatcher.register_command("ask_model_remove", ask_model_remove_command));
    QV_TRY_VOID(
        dispatcher.register_command("ask_model_cancel_download", ask_model_cancel_download));
    QV_TRY_VOID(dispatcher.register_command("ask_pack_status", ask_pack_status));
    return dispatcher.register_command("ask_set_pack", ask_set_pack_command);
}

}  // namespace quorvane::models
