/*
 * Creates one hooks object, lets three users of model files subscribe to it, and then shares it
 * through the state registry.
 */
#include "app/model_hooks.hpp"

#include <memory>

#include "ask/model_files_changed.hpp"
#include "cleanup/model_files_changed.hpp"
#include "models/model_hooks.hpp"
#include "models/stt_models.hpp"
#include "stt/model_files_changed.hpp"
#include "stt/stt_state.hpp"

namespace quorvane::app {

void connect_model_hooks(dispatch::StateRegistry& states) {
    auto hooks = std::make_shared<models::ModelHooks>();
    stt::listen_to_models(*hooks);
    cleanup::listen_to_models(*hooks);
    ask::listen_to_models(*hooks);
    // Comes after the subscriptions, because the move leaves `hooks` empty.
    states.manage(std::move(hooks));
    // Without a registered speech state, no room is registered.
    if (auto speech = states.get<stt::SttState>())
        states.manage_new<stt_models::SpeechRoom>(stt::room_of(std::move(speech)));
}

}  // namespace quorvane::app
