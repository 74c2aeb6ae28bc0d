/*
 * Tests both the looked-up hooks and the chosen slot before calling, since invoking an empty
 * std::function throws; listeners run on the caller's thread.
 */
#include "models/model_hooks.hpp"

namespace quorvane::models {

void announce(dispatch::StateRegistry& states, ModelHooks::Notice ModelHooks::*slot) {
    auto hooks = states.get<ModelHooks>();
    if (hooks && (*hooks).*slot) ((*hooks).*slot)(states);
}

void announce_pack_switched(dispatch::Services app, SearchPack pack) {
    auto hooks = app.states.get<ModelHooks>();
    if (hooks && hooks->pack_switched) hooks->pack_switched(app, pack);
}

}  // namespace quorvane::models
