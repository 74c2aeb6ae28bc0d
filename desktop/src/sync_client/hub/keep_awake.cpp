/*
 * Asks the session services for a sleep hold and wraps it in a guard; a refusal is logged and
 * yields a guard that holds nothing.
 */
#include "sync_client/hub/keep_awake.hpp"

#include "diag/log.hpp"

namespace quorvane::sync_client {

KeepAwake KeepAwake::begin(shell::SessionServices& services, const std::string& reason) {
    auto hold = services.hold_off_sleep(kAwakeFor, reason);
    if (!hold) {
        diag::warn("sync", "sleep_not_held_off", {{"error", diag::Value::error(hold.error())}});
        return KeepAwake(nullptr);
    }
    return KeepAwake(std::move(*hold));
}

}  // namespace quorvane::sync_client
