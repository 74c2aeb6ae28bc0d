// A notebook whose backup cannot be proven: it synced before, registered at
// the service fake's relay, but no account was ever recorded for it. Helpers
// put rows in a join that has not finished and make category edits the
// backup never received.
#pragma once

#include <cstdio>
#include <string>

#include <quorvane_storage/categories.hpp>
#include <quorvane_storage/repository.hpp>
#include <quorvane_sync/sync.hpp>

#include "relay_routes.hpp"
#include "sync/join_stash.hpp"
#include "sync_client/hub/join_path.hpp"
#include "sync_client/tests/client_fixture.hpp"

namespace quorvane::sync_client::start_over::testing {

using auth::testing::kUser;
using quorvane_storage::domain::Timestamp;
using quorvane_storage::domain::Uuid;

inline constexpr const char* kOldDevice = "6B2C3D4E-5F60-4172-8384-A5B6C7D8E9FA";

class StartOverTest : public sync_client::testing::ClientTest {
protected:
    std::string row;
    int changed = 0;

    void SetUp() override {
        ClientTest::SetUp();
        state->install_session_cell(notebook->session());
        sync->hooks().install_notebook_changed([this] { ++changed; });
    }
    void TearDown() override {
        service.relay().release();
        ClientTest::TearDown();
    }
    // Installed and registered at the fake relay under the signed-in
    // account, with nothing recorded of the account.
    void unproven() {
        install_engine();
        auto registered = service.relay().model().account(kUser).register_device({});
        ASSERT_TRUE(registered);
        row = registered->value;
        enrol(row);
    }
    // The notebook's backup bound to `account`.
    void bind_to(const std::string& account) {
        auto bound = notebook->with_conn([&](state::Connection& conn) {
            return quorvane_sync::backup::enrol(
                conn, quorvane_sync::backup::Session::signed_in(*auth::AccountId::parse(account), "google", std::nullopt),
                Timestamp(std::chrono::seconds(1'772'000'000)));
        });
        ASSERT_TRUE(bound);
    }
    static Uuid numbered(int kind, int n) {
        char id[40];
        std::snprintf(id, sizeof id, "00000000-0000-4000-%04d-%012d", 8000 + kind, n);
        return *Uuid::parse(id);
    }
    void add_notes(int n) {
        notebook->with_conn([&](state::Connection& c) {
            for (int i = 0; i < n; ++i)
                ASSERT_TRUE(quorvane_storage::repository::upsert(
                    c, quorvane_storage::repository::Entry::make(numbered(0, i + 1), "note", Timestamp{})));
        });
    }
    std::size_t notes() {
        return notebook->with_conn([](state::Connection& c) { return quorvane_storage::repository::all(c)->size(); });
    }
    // `n` stashed rows of a join this notebook does not hold (yet).
    void rows_in_join(int n) {
        add_notes(n);
        notebook->with_conn([&](state::Connection& c) {
            auto rows = join_path::rows(c, Timestamp{});
            ASSERT_TRUE(rows);
            ASSERT_TRUE(sync::join_stash::JoinStash::beside(notebook->path()).save(*rows));
            for (int i = 0; i < n; ++i) ASSERT_TRUE(quorvane_storage::repository::remove(c, numbered(0, i + 1)));
        });
    }
    // `n` categories the backup received, each renamed here since.
    void category_edits(int n) {
        const auto base = Timestamp(std::chrono::seconds(1'772'000'000));
        std::vector<quorvane_storage::categories::Category> made;
        for (int i = 0; i < n; ++i) {
            made.push_back({numbered(1, i + 1), "C" + std::to_string(i), "c" + std::to_string(i), "", ""});
            save(made.back(), base);
        }
        notebook->with_conn([](state::Connection& c) {
            auto pending = quorvane_sync::store::outbox::pending(c, UINT64_MAX);
            ASSERT_TRUE(pending);
            std::vector<quorvane_sync::Stamp> stamps;
            for (const auto& p : *pending) stamps.push_back(p.op.stamp());
            ASSERT_TRUE(quorvane_sync::store::outbox::ack(c, stamps));
        });
        for (auto& category : made) {
            category.name += " renamed";
            save(category, base + std::chrono::minutes(1));
        }
    }
    bool engine_installed() {
        return notebook->with_engine_slot([](sync::EngineSlot& slot, state::Connection&) { return slot.has_value(); });
    }

private:
    void save(const quorvane_storage::categories::Category& category, Timestamp at) {
        notebook->with_engine_slot([&](sync::EngineSlot& slot, state::Connection& conn) {
            ASSERT_TRUE(slot);
            auto done = slot->mutate(
                conn, at, [&](quorvane_sync::engine::Mutation& m) -> quorvane_sync::SyncResult<void> {
                    if (auto saved = m.save_category(category, 0); !saved) return quorvane_support::fail(saved.error());
                    return {};
                });
            ASSERT_TRUE(done) << done.error().message();
        });
    }
};

}  // namespace quorvane::sync_client::start_over::testing
