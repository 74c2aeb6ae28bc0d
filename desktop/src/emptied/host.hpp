// What the emptying steps reach of the running application: its shared
// states, the event sink that reaches every window, and how to restart it.
#pragma once

#include <functional>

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

inline constexpr const char* kEmptiedEvent = "notebook:emptied";
inline constexpr const char* kReplacedEvent = "notebook:replaced";

}  // namespace quorvane::emptied
