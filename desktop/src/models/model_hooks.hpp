// What the model stores announce about the files they hold, to the parts
// that use those files, without naming them: the speech engine, local
// clean-up and the question pipeline each fill their own slots
// (`listen_to_models` in stt/, cleanup/ and ask/), and the set-up connects
// them and registers the hooks as shared state. Without registered hooks,
// or for a slot nobody filled, an announcement reaches nobody.
//
// The slots are filled before the hooks are registered and only read
// afterwards, so reading them takes no lock. Each runs on the thread that
// changed the files and is handed the registry, so that a listener finds
// its own state at the moment it is told, as a lookup there always did.
#pragma once

#include <functional>

#include "dispatch/invocation.hpp"
#include "dispatch/state_registry.hpp"
#include "models/search_pack.hpp"

namespace quorvane::models {

struct ModelHooks {
    using Notice = std::function<void(dispatch::StateRegistry&)>;

    // A speech model file is about to be removed: the engine lets go of it.
    Notice speech_leaving;
    // A speech model file was installed or removed.
    Notice speech_changed;
    // The clean-up model file is about to be removed: the engine unloads it.
    Notice cleanup_leaving;
    // A new clean-up model file was installed: it is loaded and tried once,
    // before the download reports "done"; a failure there is only logged.
    Notice cleanup_installed;
    // A search model file was installed or removed, or the active pack
    // switched: the question pipeline drops the models it holds.
    Notice search_changed;
    // The active search pack switched to `pack`, after `search_changed`: the
    // notebook is embedded again with it.
    std::function<void(dispatch::Services, SearchPack)> pack_switched;
};

// Calls `slot` of the hooks registered in `states` with `states`.
void announce(dispatch::StateRegistry& states, ModelHooks::Notice ModelHooks::*slot);

// "pack_switched" of the registered hooks.
void announce_pack_switched(dispatch::Services app, SearchPack pack);

}  // namespace quorvane::models
