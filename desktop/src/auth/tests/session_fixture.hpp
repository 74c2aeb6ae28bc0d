// An account state against the service fake, the in-memory keychain of the
// headless platform and a journal in a folder of its own, on a clock whose
// sleeps pass at once.
#pragma once

#include <gtest/gtest.h>

#include "auth/auth_state.hpp"
#include "auth/keyring.hpp"
#include "auth/tests/fake_api_clock.hpp"
#include "auth_routes.hpp"
#include "service_fake.hpp"
#include "shell/headless/headless_platform.hpp"
#include "test_support/temp_folder.hpp"

namespace quorvane::auth::testing {

inline const std::string kUser = "0F8FAD5B-D9CB-469F-A165-70867728950E";

class SessionTest : public ::testing::Test {
protected:
    // The order of the fields matters: state is built last by make(), which uses the folder's
    // journal, the platform, the service, the clock and the budgets. In reverse, state is also
    // released first.
    quorvane::testing::TempFolder dir;
    shell::headless::HeadlessPlatform platform;
    quorvane::testing::ServiceFake service;
    FakeApiClock fake;
    std::shared_ptr<Owed> owed = Owed::beside(dir.path() / "quorvane.db");
    ProviderIds ids;
    Budgets budgets;
    std::shared_ptr<AuthState> state = make();

    // An empty base means the fake service. A test can pass an address that does not answer and
    // still find the stored session, because the keyring is built from the fake's base either way.
    std::shared_ptr<AuthState> make(std::string base = {}) {
        if (base.empty()) base = service.base();
        AuthSources sources{AuthApi(Endpoint{base, "linux"}, fake.clock(), budgets),
                            std::make_unique<Keyring>(Keyring::for_api_base(platform, service.base())), owed};
        // Asks for the ids when they are needed, so a test can change them after the state exists.
        // The lambda holds a pointer to the fixture, so it must not be called once the fixture is
        // gone.
        sources.provider_ids = [this] { return ids; };
        return std::make_shared<AuthState>(std::move(sources));
    }
    std::int64_t now() const { return fake.shared->wall_ms.load(); }
    void advance(std::int64_t ms) { fake.shared->wall_ms += ms; }

    std::string item_service() const { return Keyring::service_for(service.base()); }
    void put_record(const std::string& text) {
        ASSERT_TRUE(platform.keychain().set(item_service(), "auth-session",
                                            SecretBytes(text.begin(), text.end())));
    }
    std::optional<std::string> record() {
        // Looks into the keychain directly, so a test sees what is stored even when the account
        // state reports something else.
        auto bytes = platform.keychain().peek(item_service(), "auth-session");
        if (!bytes) return std::nullopt;
        return std::string(bytes->begin(), bytes->end());
    }
    std::size_t session_reads() {
        const std::string line = "keychain get " + item_service() + " auth-session";
        std::size_t n = 0;
        // Adds one for each recorded call that equals the whole line, so reads of other items or
        // services are not counted.
        for (const auto& call : platform.calls()) n += call == line;
        return n;
    }
    // A session the service knows, stored as if this device had signed in.
    StoredSession stored_session(std::int64_t rotated_at_ms) {
        // The service issues the tokens itself, so it will recognise the refresh token in later
        // renewals and sign-outs.
        const auto pair = service.auth().issue();
        StoredSession s{kUser, pair.session_id, pair.refresh_token, "ada@example.com", "google", rotated_at_ms};
        put_record(record_text(s));
        return s;
    }
    // The service knows these tokens too, but nothing is stored: the caller has to route the
    // answer for it to become a session.
    LoginOutcome signed_in_answer() {
        const auto pair = service.auth().issue();
        return {LoginOutcome::Session{
            SessionResponse{TokenPair{pair.access_token, pair.refresh_token, pair.session_id, 3600, kUser},
                            "ada@example.com", "google"}}};
    }
    static Proof google_proof() { return {Proof::Identity{"google", "id-token", std::nullopt}}; }
};

}  // namespace quorvane::auth::testing
