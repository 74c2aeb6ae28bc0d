// Whether a screen reader drives the interface: the accessibility bus's
// status, asked on the session bus at every call (nothing is cached), at
// most 500 ms; false when there is no bus or it does not answer in time.
#pragma once

#include <chrono>

namespace quorvane::shell::assistive_tech {

bool assistive_tech_running();
bool assistive_tech_running(std::chrono::milliseconds limit);

}  // namespace quorvane::shell::assistive_tech
