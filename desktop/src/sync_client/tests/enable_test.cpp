// Turning sync on against the service fake's relay: the first device of an
// account mints it and gets its recovery code once; a second device with a
// keychain of its own must be paired in; the refusals before an enrolment.
#include "sync_client/enable.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "auth/keyring.hpp"
#include "relay_routes.hpp"
#include "sync/candidate.hpp"
#include "sync/consent.hpp"
#include "sync_client/tests/client_fixture.hpp"

namespace quorvane::sync_client::testing {
namespace {

class EnableTest : public ClientTest {
protected:
    // Another device of the same account: its own folder, notebook and keychain.
    struct Device {
        quorvane::testing::TempFolder dir;
        shell::headless::HeadlessPlatform platform;
        std::shared_ptr<state::NotebookState> notebook;
        std::shared_ptr<auth::AuthState> auth;
        std::shared_ptr<SyncState> sync = std::make_shared<SyncState>();
    };

    void SetUp() override {
        ClientTest::SetUp();
        state->install_session_cell(notebook->session());
        sign_in();
        ASSERT_TRUE(sync::consent::grant(notebook->path()));
    }
    void bring_up(Device& device) {
        auto opened = state::NotebookState::open(device.dir.path() / "quorvane.db");
        ASSERT_TRUE(opened);
        device.notebook = std::move(*opened);
        auth::AuthSources sources{auth::AuthApi(auth::Endpoint{service.base(), "linux"}, fake.clock(), budgets),
                                  std::make_unique<auth::Keyring>(auth::Keyring::for_api_base(device.platform, service.base())),
                                  auth::Owed::beside(device.dir.path() / "quorvane.db")};
        device.auth = std::make_shared<auth::AuthState>(std::move(sources));
        device.auth->install_session_cell(device.notebook->session());
        ASSERT_TRUE(device.auth->route(signed_in_answer(), google_proof()));
        ASSERT_TRUE(sync::consent::grant(device.notebook->path()));
    }
    SyncEnableDto turn_on(auth::AuthState& auth, SyncState& s, state::NotebookState& n) {
        auto answer = enable_with(auth, s, n, service.base());
        EXPECT_TRUE(answer) << answer.error().display();
        return answer ? std::move(*answer) : SyncEnableDto{};
    }
    std::optional<sync::candidate::Candidate> entry(state::NotebookState& n) {
        auto read = sync::candidate::entry(n.path(), auth::testing::kUser);
        EXPECT_TRUE(read);
        return read ? *read : std::nullopt;
    }
    static std::string slurp(const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

TEST_F(EnableTest, the_first_device_mints_the_account_and_hands_its_code_back_once) {
    SyncEnableDto first = turn_on(*state, *sync, *notebook);
    ASSERT_EQ(first.outcome, "first") << first.failure.value_or("");
    ASSERT_TRUE(first.recovery_code);
    const std::string code = first.recovery_code->format();
    EXPECT_EQ(code.rfind("QV1-", 0), 0u);
    EXPECT_FALSE(first.changed);
    EXPECT_FALSE(first.failure);
    EXPECT_FALSE(entry(*notebook)) << "a finished turn-on leaves no candidate";
    EXPECT_TRUE(sync::candidate::code_unsaved(notebook->path(), auth::testing::kUser));
    EXPECT_TRUE(service.relay().model().keyset(auth::testing::kUser).has_value());

    const auto json = to_json(std::move(first));
    EXPECT_EQ(json["recoveryCode"], code);
    EXPECT_EQ(json.dump().find("\"detail\":null"), json.dump().find("\"detail\""));
    EXPECT_FALSE(first.recovery_code) << "serialised once: the answer gave the code up";

    // The code reached the answer only: no log line carries it.
    const auto log = slurp(diag::installed()->folder() / "diagnostic.log");
    EXPECT_EQ(log.find(code), std::string::npos);
    EXPECT_EQ(log.find(code.substr(4)), std::string::npos);
}

TEST_F(EnableTest, a_second_device_with_its_own_keychain_must_be_paired_in) {
    ASSERT_EQ(turn_on(*state, *sync, *notebook).outcome, "first");

    Device other;
    bring_up(other);
    SyncEnableDto joined = turn_on(*other.auth, *other.sync, *other.notebook);
    EXPECT_EQ(joined.outcome, "needsJoin");
    EXPECT_FALSE(joined.recovery_code);
    EXPECT_FALSE(entry(*other.notebook)) << "the candidate it wrote is dropped";
    EXPECT_FALSE(sync::candidate::code_unsaved(other.notebook->path(), auth::testing::kUser));
}

TEST_F(EnableTest, refusals_before_an_enrolment_change_nothing) {
    ASSERT_TRUE(sync::consent::withdraw(notebook->path()));
    EXPECT_EQ(turn_on(*state, *sync, *notebook).outcome, "needsConsent");
    ASSERT_TRUE(sync::consent::grant(notebook->path()));

    // The notebook's engine was refused at open.
    notebook->replace_engine_refusal(state::ResumeRefused::Unreadable);
    SyncEnableDto refused = turn_on(*state, *sync, *notebook);
    EXPECT_EQ(refused.outcome, "unreadable");
    EXPECT_FALSE(refused.changed);
    EXPECT_FALSE(entry(*notebook));
    EXPECT_FALSE(service.relay().model().keyset(auth::testing::kUser).has_value()) << "nothing was minted";
    EXPECT_EQ(sync->flows_under_way.load(), 0u);
}

}  // namespace
}  // namespace quorvane::sync_client::testing
