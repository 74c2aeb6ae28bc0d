// Hands the global shortcuts' trigger requests on to the trigger: the
// binding of "dictate" as new settings, the watchdog's pass as a refresh,
// both posted to the loop thread, where every change runs.
#pragma once

#include <memory>
#include <optional>

#include "dictation/trigger/host.hpp"
#include "shortcuts/dictation_trigger.hpp"

namespace quorvane::dictation::trigger {

// None for Keep: the choice stays.
std::optional<Setting> setting_of(const shortcuts::WantedTrigger& wanted);

void connect_shortcuts(shortcuts::DictationTrigger& requests,
                       const std::shared_ptr<TriggerHost>& host);

}  // namespace quorvane::dictation::trigger
