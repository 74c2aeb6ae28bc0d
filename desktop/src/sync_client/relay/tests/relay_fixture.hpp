// A device signed in to the service fake with its binding key, and relay
// clients of that session on a clock whose sleeps pass at once and are
// recorded. The wall clock stands half-way through a millisecond, so every
// jittered wait is exactly half its ceiling.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <vector>

#include "auth/auth_state.hpp"
#include "auth/keyring.hpp"
#include "auth/tests/fake_api_clock.hpp"
#include "auth_routes.hpp"
#include "relay_routes.hpp"
#include "service_fake.hpp"
#include "shell/headless/headless_platform.hpp"
#include "sync_client/relay/relay_http.hpp"
#include "test_support/temp_folder.hpp"

namespace quorvane::sync_client::relay::testing {

namespace fake = quorvane::testing;

// Gives relay tests a signed-in device, clients on its session and a clock that can be read back.
// RecordingClock hands out three functions: a fixed wall time, a steady time, and a sleep that
// records the wait and moves the steady time on. RelayTest signs in during SetUp, and client()
// then builds a RelayHttp on that session with this clock. Tests set faults through relay() and
// count what arrived through seen() and renewals(). Copies of a RecordingClock share one record.
struct RecordingClock {
    struct Shared {
        std::mutex mutex;
        std::vector<Millis> slept;
        std::chrono::steady_clock::time_point steady{std::chrono::hours(1)};
    };
    std::shared_ptr<Shared> shared = std::make_shared<Shared>();

    RelayClock clock() const {
        // The functions hold the shared state itself, so they stay valid when the RecordingClock
        // is replaced or gone; a client made earlier goes on writing to the record it was given.
        auto s = shared;
        return {[] {
                    // 500'000 of the 1'000'000 nanoseconds in a millisecond make a jitter of 0.5,
                    // so a ceiling of 400 ms gives a wait of 200 ms.
                    return std::chrono::system_clock::time_point(std::chrono::seconds(1'750'000'000) +
                                                                 std::chrono::nanoseconds(500'000));
                },
                [s] {
                    std::lock_guard lock(s->mutex);
                    return s->steady;
                },
                [s](Millis d) {
                    std::lock_guard lock(s->mutex);
                    s->slept.push_back(d);
                    // Code that measures elapsed time sees the sleep as having passed.
                    s->steady += d;
                }};
    }
    std::vector<Millis> slept() const {
        std::lock_guard lock(shared->mutex);
        return shared->slept;
    }
    // Lets time pass without an entry in slept(), so checks of the recorded waits are not
    // disturbed.
    void advance(Millis d) {
        std::lock_guard lock(shared->mutex);
        shared->steady += d;
    }
};

class RelayTest : public ::testing::Test {
protected:
    // The order of the members counts: owed needs the path of dir, and state, declared last, is
    // destroyed first, while the service and the platform still stand.
    fake::TempFolder dir;
    shell::headless::HeadlessPlatform platform;
    fake::ServiceFake service{0, /*control_routes=*/true};
    auth::testing::FakeApiClock api_clock;
    RecordingClock clock;
    std::shared_ptr<auth::Owed> owed = auth::Owed::beside(dir.path() / "quorvane.db");
    std::shared_ptr<auth::AuthState> state;

    void SetUp() override { state = signed_in(service.base()); }

    // A device of the fake's account that signed in with a binding key.
    std::shared_ptr<auth::AuthState> signed_in(const std::string& base) {
        auth::AuthSources sources{auth::AuthApi(auth::Endpoint{base, "linux"}, api_clock.clock()),
                                  std::make_unique<auth::Keyring>(auth::Keyring::for_api_base(platform, base)), owed};
        auto made = std::make_shared<auth::AuthState>(std::move(sources));
        // The first keyring moves into the AuthState with the sources, so a second one for the
        // same platform and base is made here to load or create the binding key.
        auth::Keyring keychain = auth::Keyring::for_api_base(platform, base);
        auto binding = auth::DeviceBinding::load_or_create(keychain);
        // ASSERT needs a function that returns void; this one returns the session, so it reports
        // with EXPECT.
        EXPECT_TRUE(binding);
        auto outcome = made->api().login("google", "id-token", std::nullopt, false, false,
                                         auth::DeviceBlock{"Desk", "linux", "desktop", binding->public_key()});
        EXPECT_TRUE(outcome);
        // The login was called on the API alone; routing its outcome, with the identity that was
        // used for it, brings the result into the session.
        EXPECT_TRUE(made->route(*outcome, auth::Proof{auth::Proof::Identity{"google", "id-token", std::nullopt}}));
        return made;
    }

    RelayHttp client() {
        auto made = client_with_margin(*state, service.base(), 60'000, clock.clock());
        EXPECT_TRUE(made) << (made ? std::string() : made.error().display());
        return std::move(*made);
    }

    std::string account() const { return fake::FakeAccount{}.user_id; }
    fake::RelayRoutes& relay() { return service.relay(); }
    std::vector<fake::RecordedRequest> seen(const std::string& path) const { return service.requests(path); }
    // Counted at the service, so it shows requests that arrived and not what a client believes it
    // did.
    std::size_t renewals() const { return service.requests("/auth/refresh").size(); }
};

}  // namespace quorvane::sync_client::relay::testing
