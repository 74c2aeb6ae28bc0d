/*
 * Asks the same notebook twice, before it ever synced and after it was registered with no account
 * recorded, and expects a question only the second time.
 */
#include <gtest/gtest.h>

#include "sync_client/start_over/question.hpp"
#include "sync_client/tests/client_fixture.hpp"

namespace quorvane::sync_client::start_over {
namespace {

class StartOverAskTest : public sync_client::testing::ClientTest {
protected:
    void SetUp() override {
        ClientTest::SetUp();
        // The cell is in place before sign_in() changes the session.
        state->install_session_cell(notebook->session());
        sign_in();
    }
};

TEST_F(StartOverAskTest, only_an_unproven_backup_is_asked_about) {
    const StartOverAsk never = ask_with(*state, *notebook);
    EXPECT_EQ(ask_dto(never).dump(),
              R"({"outcome":"none","failure":null,"waiting":{"categories":0,"inJoin":0},"sessionEpoch":)" +
                  std::to_string(state->session_epoch()) + "}");

    // Registered at a relay before, under an account nobody recorded.
    install_engine();
    // Only a relay handle is recorded, no account; with no edits or join rows the counts are 0/0,
    // hence startNow.
    enrol();
    const StartOverAsk unproven = ask_with(*state, *notebook);
    EXPECT_EQ(unproven.outcome, "startNow");
    EXPECT_EQ(unproven.waiting, StartOverWaiting{});
    EXPECT_FALSE(unproven.failure.has_value());
}

}  // namespace
}  // namespace quorvane::sync_client::start_over
