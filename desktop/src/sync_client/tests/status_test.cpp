// The sync page's record: what a notebook that never synced shows signed
// out and signed in, the runtime's facts as the page reads them, and the
// gate each kind of notebook and session opens.
#include "sync_client/hub/status.hpp"

#include <gtest/gtest.h>

#include <quorvane_storage/repository.hpp>
#include <quorvane_sync/backup.hpp>

#include "sync/candidate.hpp"
#include "sync/direct_writes_owed.hpp"
#include "sync/join_stash.hpp"

#include "sync_client/hub/health.hpp"
#include "sync_client/hub/pause.hpp"
#include "sync_client/tests/client_fixture.hpp"

namespace quorvane::sync_client {
namespace {

using testing::ClientTest;

// Checks the record that status_of builds from three sources: the notebook, the sync state and the
// account state. Tests alter one of these, by writing to the notebook, making the keychain refuse
// or settling a pass result, and then ask for the record again. SetUp must hand the notebook's
// session cell to the account state and restore it before the first read. The gate tests put the
// same fixture behind a table, where a row's first function prepares the notebook and session and
// its second judges the finished record.
class StatusTest : public ClientTest {
public:
    // What a table's rows reach to make their notebook.
    using ClientTest::notebook;
    using ClientTest::sign_in;
    using ClientTest::state;
    using ClientTest::sync;
    using ClientTest::ready_to_drive;

    // The base SetUp runs first because the next lines use the state and notebook it leaves. A
    // test that replaces either one has to repeat the install and restore steps itself.
    void SetUp() override {
        ClientTest::SetUp();
        state->install_session_cell(notebook->session());
        state->ensure_restored();
    }
    // Builds the record anew on each call, so a record taken earlier does not show later changes.
    nlohmann::ordered_json status() { return status_of(*notebook, *sync, *state); }
    // The id is fixed and the write is an upsert, so a second call would not add a second entry.
    void add_note() {
        auto entry = quorvane_storage::repository::Entry::make(
            *quorvane_storage::domain::Uuid::parse("0F8C2A54-3B7E-4D21-9A6C-1E5B7D3F9A20"), "kept",
            quorvane_storage::domain::Timestamp(std::chrono::seconds(1'772'000'000)));
        // ASSERT_TRUE here returns from this helper only; the calling test goes on after a
        // failure.
        ASSERT_TRUE(notebook->with_conn([&](state::Connection& conn) {
            return quorvane_storage::repository::upsert(conn, entry);
        }));
    }
};

TEST_F(StatusTest, a_notebook_that_never_synced_signed_out) {
    const auto dto = status();
    // The record is an ordered_json, so this list pins the order of the keys as well as their
    // names. A new field must be added here at its place, and the size of 24 in the device limit
    // test must change with it.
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
    // Null rather than left out: the key is in the list above even without a device.
    EXPECT_TRUE(dto["deviceId"].is_null());
    EXPECT_EQ(dto["outboxPending"], 0);
    // The runtime's own health word is empty before any result is settled; the record turns that
    // into "idle".
    EXPECT_EQ(dto["health"], "idle");
    EXPECT_EQ(dto["backup"]["state"], "signedOut");
}

TEST_F(StatusTest, signed_in_never_backed_up_the_first_backup_is_owed) {
    add_note();
    sign_in();
    auto dto = status();
    EXPECT_EQ(dto["gate"], "ready");
    // One note was added and no consent is recorded, so the count is 1; the consent below turns it
    // to null, not to 0.
    EXPECT_EQ(dto["firstBackupNotes"], 1);
    EXPECT_EQ(dto["countsAsThisAccount"], false) << "no key for the account here";
    EXPECT_EQ(dto["needsConnect"], false) << "not installed";
    // Consent is noted under the account's text form, so an account must be signed in before
    // account_id is dereferenced.
    sync->launch_memory().note_consent(account_id(*state)->text());
    EXPECT_TRUE(status()["firstBackupNotes"].is_null()) << "consent recorded in this launch";

    ASSERT_TRUE(set_paused(notebook->path(), true));
    // The failure must carry the current generation from starts(); one with an older number would
    // be refused and the health would stay as it was.
    ASSERT_TRUE(sync->settle_failure(sync->starts(), DriveFailure{health::kOffline, BridgeError::sync("x"),
                                                                   std::string("Relay.Transport"), std::nullopt}));
    // Pause and health are reported side by side: being paused does not hide the last failure or
    // its detail.
    dto = status();
    EXPECT_EQ(dto["paused"], true);
    EXPECT_EQ(dto["health"], "offline");
    EXPECT_EQ(dto["detail"], "Relay.Transport");
}


// Must parse as an account id, since the parse result is dereferenced unchecked, and must differ
// from the user sign_in uses, or the rows about another account would test the user's own.
const char* kForeignAccount = "7D1C5E0A-2B3F-4A6D-9E8C-0F1A2B3C4D5E";

// Each row: how the notebook and the session are made, then what the
// status must say.
struct GateCase {
    // Becomes the last part of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    const char* name;
    // Runs after SetUp, on a fixture made for this row alone, so nothing carries over between
    // rows.
    std::function<void(StatusTest&)> make;
    std::function<void(const nlohmann::ordered_json&)> check;
};

// Records the session's account as the notebook's own. It touches only the notebook, never the
// account state, so the bound account and the signed-in one can differ.
void bind_to(StatusTest& t, const quorvane_sync::backup::Session& session) {
    ASSERT_TRUE(t.notebook->with_conn([&](state::Connection& conn) {
        return quorvane_sync::backup::bind(conn, session, quorvane_sync::backup::BoundBy::Enrolled,
                                           quorvane_storage::domain::Timestamp(std::chrono::seconds(1'772'000'000)));
    }));
}
void bind_to_another(StatusTest& t) {
    bind_to(t, quorvane_sync::backup::Session::signed_in(*quorvane_sync::AccountId::parse(kForeignAccount), "google",
                                                         std::nullopt));
}

const GateCase kGateCases[] = {
    {"another_accounts_notebook_with_entries",
     [](StatusTest& t) {
         // Binding to one account and signing in as another is the conflict; the entry added in
         // between is what makes it matter, as the next row shows.
         bind_to_another(t);
         t.add_note();
         t.sign_in();
     },
     [](const nlohmann::ordered_json& dto) {
         EXPECT_EQ(dto["gate"], "otherAccount");
         EXPECT_EQ(dto["backup"]["state"], "otherAccount");
     }},
    {"another_accounts_empty_notebook",
     [](StatusTest& t) {
         // Same binding and sign-in as the row above but no entry, and that alone moves the gate
         // from "otherAccount" to "ready".
         bind_to_another(t);
         t.sign_in();
     },
     [](const nlohmann::ordered_json& dto) {
         EXPECT_EQ(dto["gate"], "ready");
         EXPECT_EQ(dto["countsAsThisAccount"], false);
     }},
    {"this_accounts_notebook_behind_the_relay",
     [](StatusTest& t) {
         t.sign_in();
         // Needs the sign-in first: the session read here is the one sign_in put into the
         // notebook's cell.
         bind_to(t, t.notebook->session()->get());
         ASSERT_TRUE(t.notebook->with_conn(
             [](state::Connection& conn) { return quorvane_sync::backup::mark_relay_behind(conn); }));
     },
     [](const nlohmann::ordered_json& dto) {
         EXPECT_EQ(dto["gate"], "relayBehind");
         EXPECT_EQ(dto["backup"]["relayBehind"], true);
         EXPECT_EQ(dto["needsConnect"], false);
         EXPECT_EQ(dto["keyUnreadable"], false);
     }},
    {"writes_owed_to_the_sync_log",
     [](StatusTest& t) {
         t.sign_in();
         bind_to(t, t.notebook->session()->get());
         ASSERT_TRUE(sync::direct_writes::stamp(t.notebook->path()));
     },
     [](const nlohmann::ordered_json& dto) {
         EXPECT_EQ(dto["gate"], "ready");
         EXPECT_EQ(dto["backup"]["state"], "thisAccount");
         // No change is counted as unbacked, yet the stamp alone keeps the backup from being
         // called full. A count of 0 is therefore not enough to tell the user that everything is
         // backed up.
         EXPECT_EQ(dto["backup"]["unbackedChanges"], 0);
         EXPECT_EQ(dto["backup"]["fullyBackedUp"], false);
     }},
    {"a_join_not_folded_yet",
     [](StatusTest& t) {
         t.sign_in();
         bind_to(t, t.notebook->session()->get());
         // An empty stash is enough: what counts is that one is saved beside the notebook, not
         // what it holds.
         ASSERT_TRUE(sync::join_stash::JoinStash::beside(t.notebook->path()).save({}));
     },
     [](const nlohmann::ordered_json& dto) {
         EXPECT_EQ(dto["backup"]["state"], "thisAccount");
         EXPECT_EQ(dto["backup"]["fullyBackedUp"], false);
     }},
    {"a_join_that_has_not_read_the_account_yet",
     [](StatusTest& t) {
         t.ready_to_drive();
         bind_to(t, t.notebook->session()->get());
         // A pass that landed before the adoption was done reads "ok".
         ASSERT_TRUE(t.sync->settle_landing(t.sync->starts(), Landing{health::kOk, false}));
     },
     [](const nlohmann::ordered_json& dto) {
         EXPECT_EQ(dto["backup"]["unbackedChanges"], 0);
         EXPECT_EQ(dto["backup"]["fullyBackedUp"], false);
         // The runtime recorded "ok", but the notebook is bound and has no cursor yet, so the
         // record says "receiving" instead of passing that word on.
         EXPECT_EQ(dto["health"], "receiving");
     }},
    {"a_device_that_read_the_account_to_a_cursor",
     [](StatusTest& t) {
         t.ready_to_drive();
         bind_to(t, t.notebook->session()->get());
         // The cursor is what this row adds to the binding; with no stash and no joining mark
         // beside it, the backup counts as full.
         ASSERT_TRUE(t.notebook->with_conn(
             [](state::Connection& conn) { return quorvane_sync::store::cursor::set_cursor(conn, "1:0"); }));
     },
     [](const nlohmann::ordered_json& dto) {
         EXPECT_EQ(dto["backup"]["fullyBackedUp"], true);
         EXPECT_EQ(dto["health"], "idle");
     }},
    {"a_join_that_read_some_of_the_account_and_waits_to_fold_its_stash",
     [](StatusTest& t) {
         t.ready_to_drive();
         bind_to(t, t.notebook->session()->get());
         ASSERT_TRUE(t.notebook->with_conn(
             [](state::Connection& conn) { return quorvane_sync::store::cursor::set_cursor(conn, "1:0"); }));
         // The cursor alone gave a full backup in the row above. The stash outweighs it, and also
         // turns the landed "ok" into "receiving".
         ASSERT_TRUE(sync::join_stash::JoinStash::beside(t.notebook->path()).save({}));
         ASSERT_TRUE(t.sync->settle_landing(t.sync->starts(), Landing{health::kOk, false}));
     },
     [](const nlohmann::ordered_json& dto) {
         EXPECT_EQ(dto["backup"]["fullyBackedUp"], false);
         EXPECT_EQ(dto["health"], "receiving");
     }},
    {"a_join_read_page_by_page_stopped_after_its_first_page",
     [](StatusTest& t) {
         t.ready_to_drive();
         bind_to(t, t.notebook->session()->get());
         ASSERT_TRUE(t.notebook->with_conn([](state::Connection& conn) -> quorvane_sync::SyncResult<void> {
             // Sets the joining mark together with a cursor, as a join stopped between pages
             // leaves them. The mark must win, or a partly read account would show as fully backed
             // up.
             QV_TRY_VOID(quorvane_sync::store::cursor::set_joining(conn, true));
             return quorvane_sync::store::cursor::set_cursor(conn, "0:2");
         }));
     },
     [](const nlohmann::ordered_json& dto) {
         EXPECT_EQ(dto["backup"]["unbackedChanges"], 0);
         EXPECT_EQ(dto["backup"]["fullyBackedUp"], false);
         // No pass is settled in this row, so "receiving" comes from what the notebook stores and
         // not from a runtime word.
         EXPECT_EQ(dto["health"], "receiving");
     }},
    {"a_recovery_code_not_saved_yet",
     [](StatusTest& t) {
         t.sign_in();
         // The mark is kept for a notebook path and a user together, so the user must be signed in
         // before it is set.
         ASSERT_TRUE(sync::candidate::mark_code_unsaved(t.notebook->path(), *t.state->user_id()));
     },
     [](const nlohmann::ordered_json& dto) { EXPECT_EQ(dto["codeNotSaved"], true); }},
};

// Adds the row parameter to the existing fixture, so the rows can use its helpers through the
// StatusTest reference.
class StatusGateTest : public StatusTest, public ::testing::WithParamInterface<GateCase> {};

TEST_P(StatusGateTest, opens_its_gate) {
    // An ASSERT that fails inside make leaves only that function, so check still runs and may
    // report further failures caused by the first.
    GetParam().make(*this);
    GetParam().check(status());
}

// Names each test after its row, for example
// Notebooks/StatusGateTest.opens_its_gate/writes_owed_to_the_sync_log, so a failure points to the
// row without an index.
INSTANTIATE_TEST_SUITE_P(Notebooks, StatusGateTest, ::testing::ValuesIn(kGateCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StatusTest, an_unreadable_session_and_a_damaged_store_come_before_the_session_rules) {
    // The stored session cannot be read: a fresh account state meets the refusal.
    state = make();
    // The refusal has to be in place before ensure_restored, which is when the stored user is
    // read. The state from SetUp has already restored, hence the fresh one.
    platform.keychain().refuse_user(true);
    state->install_session_cell(notebook->session());
    state->ensure_restored();
    EXPECT_EQ(status()["gate"], "sessionUnreadable");

    // Sync tables whose layout cannot be read, signed out.
    notebook.reset();
    const auto path = dir.path() / "quorvane.db";
    {
        auto opened = state::NotebookState::open(path);
        // Leaves a sync_state table with a single column x, a layout the sync code cannot read.
        // The inner scope closes this notebook before the file is opened again, so the reopened
        // one meets the table from its start.
        ASSERT_TRUE(opened);
        (*opened)->with_conn([](state::Connection& c) { ASSERT_TRUE(c.execute_batch("CREATE TABLE sync_state (x)")); });
    }
    auto reopened = state::NotebookState::open(path);
    ASSERT_TRUE(reopened);
    notebook = std::move(*reopened);
    state = make();
    // The new state needs the cell of the reopened notebook; the earlier cell belonged to the
    // notebook that was reset.
    state->install_session_cell(notebook->session());
    state->ensure_restored();
    const auto dto = status();
    EXPECT_EQ(dto["gate"], "damaged");
    // Stops here if there is no object, because the next check reads a field inside it.
    ASSERT_TRUE(dto["damaged"].is_object()) << dto.dump();
    EXPECT_EQ(dto["damaged"]["accountKnown"], false);
    EXPECT_EQ(dto["installed"], false);
}

TEST_F(StatusTest, at_the_limit_answers_the_device_limit_with_a_full_status) {
    sign_in();
    const auto dto = at_the_limit(*notebook, *sync, *state, 3u);
    EXPECT_EQ(dto["outcome"], "deviceLimit");
    EXPECT_EQ(dto["changed"], true);
    EXPECT_EQ(dto["deviceLimit"], 3);
    EXPECT_TRUE(dto["recoveryCode"].is_null());
    EXPECT_TRUE(dto["failure"].is_null());
    // The nested record is the complete one, with the same 24 keys as the list in the first test.
    EXPECT_EQ(dto["status"].size(), 24u);
    EXPECT_EQ(dto["status"]["gate"], "ready");
}

}  // namespace
}  // namespace quorvane::sync_client
