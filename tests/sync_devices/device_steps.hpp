// Steps a test takes with a running device as its person would: asking for
// sync passes until something holds, and agreeing to sync on the consent
// screen (which also marks the notice that settings travel as shown).
//
//   ASSERT_EQ(consent(device), "");
//   ASSERT_TRUE(passes_until(device, [&] { return arrived(); }, 120s));
#pragma once

#include <chrono>
#include <string>

#include "test_device.hpp"

namespace quorvane::testing {

// Asks `device` for passes until `done` holds; false when `bound` passed.
// The bound is a give-up, not a timing.
template <typename Done>
bool passes_until(TestDevice& device, Done done, std::chrono::seconds bound) {
    const auto give_up = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() > give_up) return false;
        (void)device.invoke("sync_now");
    }
    return true;
}

// Empty on success, else what went wrong.
inline std::string consent(TestDevice& device) {
    const auto status = device.ok("settings_sync_status");
    if (!status || !status->contains("session")) return "settings_sync_status: " + (status ? status->dump() : "none");
    auto given = device.invoke("sync_set_consent", {{"granted", true}, {"session", (*status)["session"]}});
    if (!given || !given->contains("ok")) return "sync_set_consent: " + (given ? given->dump() : "no answer");
    return {};
}

}  // namespace quorvane::testing
