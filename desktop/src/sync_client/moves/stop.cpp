#include "sync_client/moves/stop.hpp"

#include <string_view>

#include "diag/log.hpp"
#include "sync_client/hub/health.hpp"

namespace quorvane::sync_client::moves {

Stop Stop::unexpected() {
    diag::warn("sync", "move_stopped");
    return failed(failure::kOther);
}

Stop Stop::of_failure(const DriveFailure& drive) {
    const std::string_view word = drive.health;
    if (word == health::kOffline) return failed(failure::kOffline);
    if (word == health::kSyncClosed) return failed(failure::kSyncClosed);
    if (word == health::kServerFailed) return failed(failure::kServerFailed);
    if (word == health::kRelayGarbled) {
        // Answers that break the protocol are the server failing, not this
        // device: the person reads that the backup could not be checked,
        // and the log notes what happened.
        diag::warn("sync", "move_met_a_broken_answer", {{"error", diag::Value::error(error_name(drive.error.debug()))}});
        return failed(failure::kServerFailed);
    }
    if (word == health::kUnauthorized) return Stop::word(outcome::kSignIn);
    if (word == health::kDeviceLimit) {
        // A limit the relay did not name can't be shown; the relay's
        // answer is odd, not this device's fault, so nothing is logged.
        if (drive.limit && *drive.limit > 0) return Stop{outcome::kDeviceLimit, std::nullopt, drive.limit};
        return failed(failure::kOther);
    }
    return unexpected();
}

}  // namespace quorvane::sync_client::moves
