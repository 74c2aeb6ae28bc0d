// Signs a test device in the way a person does with Apple: "auth_apple_begin"
// opens the provider's page (recorded by the headless platform), the fake
// plays the provider and mints the one-time code, and the device is given
// the code as pasted text. Every device signed in this way belongs to the
// fake's one account.
#pragma once

#include <string>

#include "fake_service_process.hpp"
#include "test_device.hpp"

namespace quorvane::testing {

// Empty on success, else what went wrong.
inline std::string sign_in(TestDevice& device, FakeServiceProcess& service) {
    auto begun = device.invoke("auth_apple_begin");
    if (!begun || !begun->contains("ok")) return "auth_apple_begin: " + (begun ? begun->dump() : "no answer");
    auto code = service.mint_handoff();
    if (!code) return "the fake minted no code";
    auto completed = device.invoke("auth_apple_complete", {{"code", *code}});
    if (!completed || !completed->contains("ok"))
        return "auth_apple_complete: " + (completed ? completed->dump() : "no answer");
    auto status = device.ok("auth_status");
    if (!status || (*status)["state"] != "signedIn") return "auth_status: " + (status ? status->dump() : "no answer");
    return {};
}

}  // namespace quorvane::testing
