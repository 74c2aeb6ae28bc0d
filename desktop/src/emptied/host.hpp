// What the emptying steps reach of the running application: its shared
// states, the event sink that reaches every window, and how to restart it.
#pragma once

#include <functional>
#include <string_view>

#include "dispatch/events.hpp"
#include "dispatch/state_registry.hpp"

namespace quorvane::emptied {

struct Host {
    dispatch::StateRegistry& states;
    dispatch::EventSink& events;
    // Notes "restart" as the quit cause unless one is noted, and asks the
    // application to start again; empty where nothing can restart.
    std::function<void()> restart;
};

// What a test sees of an emptying as it runs: each call made of a
// neighbouring subsystem, by name, in its order. Only a test registers one;
// the application has none, and its steps then tell nobody.
struct StepWatch {
    std::function<void(std::string_view call)> saw;
};

// Tells the registered watch, if any, that `call` ran.
inline void tell_watch(dispatch::StateRegistry& states, std::string_view call) {
    if (auto watch = states.get<StepWatch>(); watch && watch->saw) watch->saw(call);
}

inline constexpr const char* kEmptiedEvent = "notebook:emptied";
inline constexpr const char* kReplacedEvent = "notebook:replaced";

}  // namespace quorvane::emptied
