// The question pipeline's absorbed faults as WARN records of the diagnostic
// log. Installed once at start-up, after the log.
#pragma once

namespace quorvane::ask {

void install_core_warnings();

}  // namespace quorvane::ask
