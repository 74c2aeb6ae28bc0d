// The service fake checks the proofs this program's device binding makes,
// so later clients that send them are tested against a real check.
#include <httplib.h>

#include <gtest/gtest.h>

#include "auth/auth_api.hpp"
#include "auth/device_binding.hpp"
#include "auth/keyring.hpp"
#include "service_fake.hpp"
#include "shell/headless/headless_platform.hpp"

namespace {

using namespace quorvane::auth;

// The request goes to /auth/devices both times and the signed path is what varies, so the 401 can
// come only from a proof made for another path.
TEST(FakeDeviceProof, HoldsOnlyForTheRequestItSigned) {
    quorvane::testing::ServiceFake service;
    quorvane::shell::headless::HeadlessPlatform platform;
    Keyring keychain(platform, "app.quorvane.desktop@test");
    auto binding = DeviceBinding::load_or_create(keychain);
    ASSERT_TRUE(binding);
    AuthApi api{Endpoint{service.base(), "linux"}};
    // The sign-in hands over the public key of the same binding that signs the proofs below. A
    // second binding here would give the fake a key that doesn't match them.
    auto signed_in = api.login("google", "t", std::nullopt, false, false,
                               DeviceBlock{"Desk", "linux", "desktop", binding->public_key()});
    ASSERT_TRUE(signed_in);
    const std::string bearer = std::get<LoginOutcome::Session>(signed_in->value).response.tokens.access_token;

    httplib::Client client("127.0.0.1", service.port());
    auto get = [&](const std::string& signed_path) {
        httplib::Headers headers{{"user-agent", "QuorvaneDesktop/1.0.2 (linux)"},
                                 {"x-quorvane-client", "desktop"},
                                 {"x-quorvane-platform", "linux"},
                                 {"accept", "application/json"},
                                 {"authorization", "Bearer " + bearer},
                                 {"x-quorvane-device-proof", binding->proof_now("GET", signed_path, {})}};
        auto res = client.Get("/auth/devices", headers);
        // A missing response becomes 0, which equals neither expected status, so a transport
        // failure fails the test instead of dereferencing an empty result.
        return res ? res->status : 0;
    };
    EXPECT_EQ(get("/auth/devices"), 200);
    // Same bearer, same key, same target: a genuine proof signed for /auth/identities doesn't
    // carry over.
    EXPECT_EQ(get("/auth/identities"), 401);
}

}  // namespace
