// Real devices sign in through the test seam: the program started headless
// with its test host, a loopback service base and "--test-sign-in", against
// the service fake as a program, each device on a keyring of its own.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include "child_process.hpp"
#include "fake_service_process.hpp"
#include "sign_in.hpp"
#include "test_device.hpp"
#include "test_support/temp_folder.hpp"

namespace quorvane::testing {
namespace {

TEST(SignedInDevices, sign_in_with_the_minted_code_and_keep_the_session_and_device_key_across_a_kill) {
    TempFolder dir;
    FakeServiceProcess service(service_fake_program(), dir.path());
    ASSERT_TRUE(service.ready());
    TestDevice device(dir.path() / "a", service.base(), "Desk A");
    ASSERT_TRUE(device.keyring_ready());
    ASSERT_TRUE(device.start());

    // The providers answer as configured, and the code of another sign-in
    // is refused before one is minted.
    auto before = device.ok("auth_status");
    ASSERT_TRUE(before);
    EXPECT_EQ((*before)["state"], "signedOut");
    EXPECT_EQ((*before)["appleConfigured"], true);
    EXPECT_FALSE(service.mint_handoff()) << "nothing is waiting for a code yet";

    ASSERT_EQ(sign_in(device, service), "");
    const auto signed_in = *device.ok("auth_status");
    EXPECT_EQ(signed_in["userId"], "0F8FAD5B-D9CB-469F-A165-70867728950E");
    ASSERT_TRUE(signed_in["devicePubkeyHex"].is_string());

    // The session and the device key live in the keyring on the device's
    // bus: a killed device starts again signed in with the same key.
    device.kill();
    ASSERT_TRUE(device.start());
    const auto again = device.ok("auth_status");
    ASSERT_TRUE(again);
    EXPECT_EQ((*again)["state"], "signedIn");
    EXPECT_EQ((*again)["devicePubkeyHex"], signed_in["devicePubkeyHex"]);
    EXPECT_TRUE(service.get_json("/__fake/requests").has_value());
}

TEST(SignedInDevices, two_devices_of_one_account_hold_keys_of_their_own) {
    TempFolder dir;
    FakeServiceProcess service(service_fake_program(), dir.path());
    ASSERT_TRUE(service.ready());
    TestDevice a(dir.path() / "a", service.base(), "Desk A");
    TestDevice b(dir.path() / "b", service.base(), "Desk B");
    ASSERT_TRUE(a.keyring_ready() && b.keyring_ready());
    ASSERT_TRUE(a.start());
    ASSERT_TRUE(b.start());
    ASSERT_EQ(sign_in(a, service), "");
    ASSERT_EQ(sign_in(b, service), "");
    const auto sa = *a.ok("auth_status");
    const auto sb = *b.ok("auth_status");
    EXPECT_EQ(sa["userId"], sb["userId"]);
    EXPECT_NE(sa["devicePubkeyHex"], sb["devicePubkeyHex"]);
}

TEST(SignedInDevices, the_seam_is_refused_without_a_test_host_or_a_loopback_base) {
    TempFolder dir;
    struct Case {
        std::vector<std::string> args;
        std::string says;
    };
    const Case cases[] = {
        {{"--test-sign-in"}, "--test-sign-in needs --headless --test-host"},
        {{"--headless", "--test-sign-in", "--api-base", "http://127.0.0.1:9"}, "needs --headless --test-host"},
        {{"--headless", "--test-host", "--test-sign-in"}, "--test-sign-in needs --api-base"},
    };
    int n = 0;
    for (const Case& c : cases) {
        const auto log = dir.path() / ("refused-" + std::to_string(n++) + ".log");
        std::vector<std::string> argv = {quorvane_program().string()};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        ChildProcess child(argv, {"HOME=" + dir.path().string(), "PATH=/usr/bin:/bin"}, log);
        ASSERT_TRUE(child.started());
        const int status = child.wait();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << c.args.front() << ": " << status;
        EXPECT_NE(read_file(log).find(c.says), std::string::npos) << read_file(log);
    }
}

}  // namespace
}  // namespace quorvane::testing
