// A signed-in, consenting device against the service fake's relay, with the
// notebook shaped as each move kind needs it, and the move runner called as
// the commands call it (a recording sleep door in place of logind).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include <quorvane_storage/repository.hpp>
#include <quorvane_sync/backup.hpp>

#include "auth_routes.hpp"
#include "relay_routes.hpp"
#include "settings_sync/account_digest.hpp"
#include "shell/headless/scripted_owner_check.hpp"
#include "sync/consent.hpp"
#include "sync/move_marks.hpp"
#include "sync_client/moves/run.hpp"
#include "sync_client/hub/neighbours.hpp"
#include "sync_client/relay/step_relay.hpp"
#include "sync_client/tests/client_fixture.hpp"
#include "test_support/temp_folder.hpp"

namespace quorvane::sync_client::moves::testing {

using Json = nlohmann::ordered_json;
using quorvane_storage::domain::Timestamp;
using quorvane_storage::domain::Uuid;

// foreign_notebook binds the notebook to this id, so the account that signs in here finds it
// backed up by someone else.
inline constexpr const char* kForeign = "11111111-2222-4333-8444-555555555555";

// The neighbours of a run whose commit a test reaches into: the label is
// asked for just before the switch.
class CommitNeighbours final : public Neighbours {
public:
    // Called on whatever thread the move runs on, from inside device_label. What it captures must
    // outlive the run, and must be atomic when the test thread reads it meanwhile. Left empty, the
    // label is answered with no side effect.
    std::function<void()> at_switch;
    std::string device_label() override {
        if (at_switch) at_switch();
        return "Test desk";
    }
};

// SetUp leaves a device that no refusal would stop: signed in, consent granted, no move under way.
// A test then shapes the notebook with foreign_notebook or behind_notebook and calls run or
// auto_run, which build their relay client anew for each call. What happens mid-run is seen
// through neighbours->at_switch.
class MoveTest : public sync_client::testing::ClientTest {
protected:
    shell::headless::ScriptedOwnerCheck awake;
    std::shared_ptr<CommitNeighbours> neighbours = std::make_shared<CommitNeighbours>();
    int replaced = 0;
    bool marked_at_replace = false;
    // Length of the diagnostic log in bytes when the test began. It is taken before sign_in, so
    // logged() covers the sign-in lines too but none from earlier tests.
    std::size_t log_start = 0;

    void SetUp() override {
        ClientTest::SetUp();
        diag::installed()->forget_counts_for_tests();
        log_start = log().size();
        state->install_session_cell(notebook->session());
        sync->adopt_neighbours(neighbours);
        sign_in();
        // Without consent a run answers "needsConsent" before it gets to the relay, so each test
        // here starts with it granted.
        ASSERT_TRUE(sync::consent::grant(notebook->path()));
    }

    static std::string log() {
        std::ifstream in(diag::installed()->folder() / "diagnostic.log", std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // substr throws once the log is shorter than log_start, so this holds only while the file
    // grows.
    std::string logged() const { return log().substr(log_start); }
    std::size_t logged_count(const std::string& event) const {
        const std::string text = logged();
        std::size_t n = 0;
        // Plain substring search: an event whose name merely begins with the text asked for is
        // counted as well.
        for (auto at = text.find(event); at != std::string::npos; at = text.find(event, at + 1)) ++n;
        return n;
    }

    void add_notes(int n) {
        for (int i = 0; i < n; ++i) {
            char id[40];
            // The ids depend on i alone: i = 0 gives the one ending in 000000000001. A second call
            // in the same test therefore upserts the same rows, and add_notes(4) followed by
            // add_notes(2) still leaves four notes. An id is 36 characters and its terminator,
            // which fits the 40.
            std::snprintf(id, sizeof id, "0F8C2A54-3B7E-4D21-9A6C-%012d", i + 1);
            ASSERT_TRUE(notebook->with_conn([&](state::Connection& c) {
                return quorvane_storage::repository::upsert(
                           c, quorvane_storage::repository::Entry::make(*Uuid::parse(id), "note " + std::to_string(i),
                                                                        Timestamp(std::chrono::seconds(1'772'000'000 + i))))
                    .has_value();
            }));
        }
    }
    std::int64_t notes() {
        return notebook->with_reader([](state::Connection& c) {
            auto counted = quorvane_storage::repository::count(c);
            // A failed count becomes -1, which can never equal the number a test expects.
            return counted ? *counted : std::int64_t{-1};
        });
    }
    void bind_to(const quorvane_sync::backup::Session& session) {
        ASSERT_TRUE(notebook->with_conn([&](state::Connection& conn) {
            return quorvane_sync::backup::bind(conn, session, quorvane_sync::backup::BoundBy::Enrolled,
                                               Timestamp(std::chrono::seconds(1'772'000'000)));
        }));
    }
    // A notebook another account backed up.
    void foreign_notebook(int n) {
        install_engine();
        bind_to(quorvane_sync::backup::Session::signed_in(*quorvane_sync::AccountId::parse(kForeign), "google",
                                                           std::nullopt));
        add_notes(n);
    }
    // This account's notebook whose relay fell behind.
    void behind_notebook() {
        install_engine();
        // Bound to the session's own account, unlike foreign_notebook. Being marked behind as well
        // is what makes a merge back the fitting move.
        bind_to(notebook->session()->get());
        ASSERT_TRUE(notebook->with_conn(
            [](state::Connection& conn) { return quorvane_sync::backup::mark_relay_behind(conn); }));
    }

    std::function<void()> replaced_callback() {
        return [this] {
            ++replaced;
            // Read inside the callback because a finished move clears its mark, so after the run
            // there would be nothing left to see.
            marked_at_replace = sync::move_marks::moving(notebook->path()).has_value();
        };
    }
    Json run(MoveKind kind, bool automatic = false, std::optional<std::uint64_t> epoch = std::nullopt,
             shell::SessionServices* sleep_door = nullptr) {
        // The epoch is read at the call, so a run after a new sign-in goes under the current one.
        // A test passes its own value to act as a caller holding an older epoch.
        const std::uint64_t at = epoch.value_or(state->session_epoch());
        const relay::HttpStepRelay steps(service.base());
        const MoveSources sources = session_sources(*state, service.base(), at, steps);
        return move_with(three(), MoveRequest{at, kind, automatic}, sources, replaced_callback(),
                         sleep_door ? sleep_door : &awake);
    }
    // Goes through the entry that checks whether a merge back is due and keeps the ledger.
    // run(MoveKind::MergeBack, true) calls the runner directly instead.
    Json auto_run() {
        const std::uint64_t at = state->session_epoch();
        const relay::HttpStepRelay steps(service.base());
        return auto_merge_back_with(three(), at, session_sources(*state, service.base(), at, steps));
    }
    Door door(MoveKind kind, bool automatic = false) {
        return Door{*state, *sync, *notebook, account, EntryTicket::take(*notebook, *state), fresh_flag(), kind,
                    automatic};
    }
    relay::RelayHttp client() {
        auto made = relay::client_with_margin(*state, service.base(), 0);
        EXPECT_TRUE(made) << made.error().display();
        return std::move(*made);
    }
    // Signed out, then in again as `user` (the relay's account follows).
    void sign_in_as(const std::string& user) {
        state->sign_out_locally();
        // The fake has to change user before issue(), so that the token pair belongs to the new
        // one. account and digest() keep naming kUser afterwards.
        service.auth().sign_in_as(quorvane::testing::FakeAccount{user, "ada@example.com", "google"});
        const auto pair = service.auth().issue();
        ASSERT_TRUE(state->route({auth::LoginOutcome::Session{auth::SessionResponse{
                                     auth::TokenPair{pair.access_token, pair.refresh_token, pair.session_id, 3600, user},
                                     "ada@example.com", "google"}}},
                                 google_proof()));
    }
    quorvane::testing::FakeRelay& relay_model() { return service.relay().model(); }
    std::string digest() const { return settings_sync::store::account_digest(auth::testing::kUser); }

    const auth::AccountId account = *auth::AccountId::parse(auth::testing::kUser);
};

}  // namespace quorvane::sync_client::moves::testing
