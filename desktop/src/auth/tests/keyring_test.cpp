/*
 * Checks the keychain wrapper against the headless platform's in-memory keychain: how a base URL
 * becomes a service name, how bytes are kept under that name, and how failures are worded. The
 * tests that store something build their own platform, so items, recorded calls and injected
 * failures stay within one test. Stored values are also read through the platform's own view, so a
 * wrapper that merely agreed with itself would not pass.
 */
#include "auth/keyring.hpp"

#include <gtest/gtest.h>

#include "net/api_base.hpp"
#include "shell/headless/headless_platform.hpp"

namespace {

using quorvane::auth::Keyring;
using quorvane::shell::headless::HeadlessPlatform;
using quorvane::shell::headless::KeychainOp;

TEST(Keyring, ServiceNameFollowsTheBaseHost) {
    const std::string domain(quorvane::net::kServiceDomain);
    struct Case {
        std::string base;
        std::string service;
    };
    // The default host gives the bare name whatever path follows it. Another host goes after an @
    // with its port kept, while scheme and path are dropped.
    const Case cases[] = {
        {std::string(quorvane::net::kDefaultApiBase), "app.quorvane.desktop"},
        {std::string(quorvane::net::kDefaultApiBase) + "/v1/", "app.quorvane.desktop"},
        {"https://staging.api." + domain + ":8443/v1",
         "app.quorvane.desktop@staging.api." + domain + ":8443"},
        {"http://127.0.0.1:4100", "app.quorvane.desktop@127.0.0.1:4100"},
        {"api." + domain, "app.quorvane.desktop"},  // no scheme: the whole text up to a slash
    };
    for (const auto& c : cases) EXPECT_EQ(Keyring::service_for(c.base), c.service) << c.base;
}

TEST(Keyring, ItemsAreRawBytesUnderTheService) {
    HeadlessPlatform platform;
    Keyring keyring(platform, "app.quorvane.desktop");
    // The zeros inside the value would expose a copy that stops at the first zero byte.
    const std::vector<std::uint8_t> value = {0, 1, 0, 255};
    ASSERT_TRUE(keyring.set("auth-session", value));
    EXPECT_EQ(platform.keychain().peek("app.quorvane.desktop", "auth-session"), value);
    // The outer layer is success or error, the inner one is present or absent, so a missing item
    // is a success that holds nothing.
    EXPECT_EQ(**keyring.get("auth-session"), value);
    Keyring other(platform, "app.quorvane.desktop@other");
    EXPECT_FALSE(other.get("auth-session")->has_value());
    ASSERT_TRUE(keyring.remove("auth-session"));
    ASSERT_TRUE(keyring.remove("auth-session"));  // absent counts as done
    EXPECT_FALSE(keyring.get("auth-session")->has_value());
    const auto calls = platform.calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), "keychain set app.quorvane.desktop auth-session");
}

TEST(Keyring, FailuresNameTheStepAndCarryNoValue) {
    HeadlessPlatform platform;
    Keyring keyring(platform, "app.quorvane.desktop");
    const std::vector<std::uint8_t> secret = {'s', 'e', 'c', 'r', 'e', 't'};
    ASSERT_TRUE(keyring.set("item", secret));
    auto& chain = platform.keychain();
    // Failures are set per operation and item, and only after the first write has succeeded, so
    // there is a value for the failed delete to keep.
    chain.fail_on(KeychainOp::Get, "item", "locked");
    chain.fail_on(KeychainOp::Set, "item", "refused");
    chain.fail_on(KeychainOp::Delete, "item", "busy");

    auto read = keyring.get("item");
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().kind(), "sync");
    EXPECT_EQ(read.error().text(), "keychain read: locked");
    EXPECT_EQ(keyring.set("item", secret).error().text(), "keychain write: refused");
    EXPECT_EQ(keyring.remove("item").error().text(), "keychain delete: busy");
    EXPECT_EQ(chain.peek("app.quorvane.desktop", "item"), secret);  // a failed delete keeps it

    // The failure set for reads is still in place here, so this also shows that an unavailable
    // keychain is reported ahead of it.
    chain.make_unavailable("no Secret Service on the bus");
    EXPECT_EQ(keyring.get("item").error().text(),
              "keychain unavailable: no Secret Service on the bus");
    chain.make_unavailable(std::nullopt);
    chain.clear_failures();
    chain.refuse_user(true);
    EXPECT_EQ(keyring.get("item").error().text(), "keychain read: the user refused access");
}

}  // namespace
