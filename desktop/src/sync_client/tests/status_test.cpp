// The sync page's record: what a notebook that never synced shows signed
// out and signed in, and the runtime's facts as the page reads them.
#include "sync_client/status.hpp"

#include <gtest/gtest.h>

#include <quorvane_storage/repository.hpp>

#include "sync_client/health.hpp"
#include "sync_client/pause.hpp"
#include "sync_client/tests/client_fixture.hpp"

namespace quorvane::sync_client {
namespace {

using testing::ClientTest;

class StatusTest : public ClientTest {
protected:
    void SetUp() override {
        ClientTest::SetUp();
        state->install_session_cell(notebook->session());
        state->ensure_restored();
    }
    nlohmann::ordered_json status() { return status_of(*notebook, *sync, *state); }
    void add_note() {
        auto entry = quorvane_storage::repository::Entry::make(
            *quorvane_storage::domain::Uuid::parse("0F8C2A54-3B7E-4D21-9A6C-1E5B7D3F9A20"), "kept",
            quorvane_storage::domain::Timestamp(std::chrono::seconds(1'772'000'000)));
        ASSERT_TRUE(notebook->with_conn([&](state::Connection& conn) {
            return quorvane_storage::repository::upsert(conn, entry);
        }));
    }
};

TEST_F(StatusTest, a_notebook_that_never_synced_signed_out) {
    const auto dto = status();
    const std::vector<std::string> keys = {
        "firstBackupNotes", "codeNotSaved", "backup", "installed", "enrolled", "paused", "consented",
        "signedIn", "gate", "damaged", "unreadable", "deviceId", "outboxPending", "lastSyncedMs", "health",
        "detail", "deviceLimit", "tooLargeLimit", "needsConnect", "keyUnreadable", "countsAsThisAccount",
        "devicePubkeyHex", "hardwareBacked", "supported"};
    std::vector<std::string> seen;
    for (const auto& [key, value] : dto.items()) seen.push_back(key);
    EXPECT_EQ(seen, keys);
    EXPECT_EQ(dto["gate"], "signIn");
    EXPECT_EQ(dto["installed"], false);
    EXPECT_EQ(dto["enrolled"], false);
    EXPECT_TRUE(dto["deviceId"].is_null());
    EXPECT_EQ(dto["outboxPending"], 0);
    EXPECT_EQ(dto["health"], "idle");
    EXPECT_EQ(dto["backup"]["state"], "signedOut");
}

TEST_F(StatusTest, signed_in_never_backed_up_the_first_backup_is_owed) {
    add_note();
    sign_in();
    auto dto = status();
    EXPECT_EQ(dto["gate"], "ready");
    EXPECT_EQ(dto["firstBackupNotes"], 1);
    EXPECT_EQ(dto["countsAsThisAccount"], false) << "no key for the account here";
    EXPECT_EQ(dto["needsConnect"], false) << "not installed";
    sync->note_consent(account_id(*state)->text());
    EXPECT_TRUE(status()["firstBackupNotes"].is_null()) << "consent recorded in this launch";

    ASSERT_TRUE(set_paused(notebook->path(), true));
    ASSERT_TRUE(sync->settle_failure(sync->starts(), DriveFailure{health::kOffline, BridgeError::sync("x"),
                                                                   std::string("Relay.Transport"), std::nullopt}));
    dto = status();
    EXPECT_EQ(dto["paused"], true);
    EXPECT_EQ(dto["health"], "offline");
    EXPECT_EQ(dto["detail"], "Relay.Transport");
}

}  // namespace
}  // namespace quorvane::sync_client
