/*
 * Fills the hooks: changed files invalidate the ask state's models if one is registered, and a
 * pack switch starts a sweep.
 */
#include "ask/model_files_changed.hpp"

#include "ask/ask_state.hpp"
#include "ask/reembed.hpp"

namespace quorvane::ask {

void listen_to_models(models::ModelHooks& hooks) {
    hooks.search_changed = [](dispatch::StateRegistry& states) {
        if (auto ask = states.get<AskState>()) ask->invalidate_models();
    };
    hooks.pack_switched = [](dispatch::Services app, models::SearchPack pack) {
        start_reembed(app, pack);
    };
}

}  // namespace quorvane::ask
