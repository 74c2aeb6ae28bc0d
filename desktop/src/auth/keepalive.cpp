#include "auth/keepalive.hpp"

#include <thread>

#include "panics/panics.hpp"

namespace quorvane::auth {

bool spawn_keepalive(const std::shared_ptr<AuthState>& state, std::function<void(std::chrono::seconds)> sleep) {
    if (!state || !state->claim_keepalive()) return false;
    if (!sleep) sleep = [](std::chrono::seconds d) { std::this_thread::sleep_for(d); };
    try {
        // The thread keeps the state alive and is never joined.
        panics::spawn_named("quorvane-auth-keepalive", [state, sleep] {
            sleep(kKeepaliveFirstWait);
            for (;;) {
                state->keepalive_pass();
                sleep(kKeepaliveInterval);
            }
        }).detach();
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

}  // namespace quorvane::auth
