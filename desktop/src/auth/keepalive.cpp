#include "auth/keepalive.hpp"

#include <thread>

#include "panics/panics.hpp"

namespace quorvane::auth {

bool spawn_keepalive(const std::shared_ptr<AuthState>& state, std::function<void(std::chrono::seconds)> sleep) {
    if (!state || !state->claim_keepalive()) return false;
    if (!sleep) sleep = [](std::chrono::seconds d) { std::this_thread::sleep_for(d); };
    try {
        // Never joined. It holds the state only during a pass, so a state
        // whose owner is gone (a test's application) ends the thread instead
        // of being used past its platform.
        std::weak_ptr<AuthState> weak = state;
        panics::spawn_named("quorvane-auth-keepalive", [weak, sleep] {
            sleep(kKeepaliveFirstWait);
            for (;;) {
                if (auto alive = weak.lock()) {
                    alive->keepalive_pass();
                } else {
                    return;
                }
                sleep(kKeepaliveInterval);
            }
        }).detach();
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

}  // namespace quorvane::auth
