// What the question pipeline does when the search model files or the
// active search pack change.
#pragma once

#include "models/model_hooks.hpp"

namespace quorvane::ask {

// Fills the search slots of the model stores' hooks: a change drops the ask
// state's models, and a pack switch starts re-embedding the notebook.
void listen_to_models(models::ModelHooks& hooks);

}  // namespace quorvane::ask
