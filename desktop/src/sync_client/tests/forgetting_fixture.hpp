// The sync client's states registered as the program registers them, with
// a voice spool of real recording files and a recording event sink: what
// forgetting an account on this device reads and changes. The notebook is
// bound to the signed-in account, holds one note and, once installed, an
// engine; the account's key sits in the keychain.
#pragma once

#include <gtest/gtest.h>

#include <fstream>

#include <quorvane_storage/repository.hpp>
#include <quorvane_sync/backup.hpp>

#include "auth/key_slots.hpp"
#include "dispatch/dispatcher.hpp"
#include "shell/windows/app.hpp"
#include "sync_client/tests/client_fixture.hpp"
#include "test_support/eventually.hpp"
#include "voice_spool/voice_spool.hpp"

namespace quorvane::sync_client::testing {

inline const std::string kRecording = "3C4D5E6F-7081-4293-A4B5-C6D7E8F90A1B";
inline const std::string kNoteId = "0F8C2A54-3B7E-4D21-9A6C-1E5B7D3F9A20";

class ForgettingTest : public ClientTest {
protected:
    dispatch::StateRegistry registry;
    dispatch::RecordingEventSink events;
    std::shared_ptr<voice_spool::VoiceSpool> spool;
    std::shared_ptr<shell::AppHandle> app =
        std::make_shared<shell::AppHandle>(platform, registry, events, std::vector<std::string>{});
    const auth::AccountId account = *auth::AccountId::parse(auth::testing::kUser);
    const auth::AccountKey key = *auth::AccountKey::from_bytes(std::vector<std::uint8_t>(32, 7));

    void SetUp() override {
        ClientTest::SetUp();
        state->install_session_cell(notebook->session());
        spool = std::make_shared<voice_spool::VoiceSpool>(dir.path() / "voice-spool");
        registry.manage(notebook);
        registry.manage(sync);
        registry.manage(state);
        registry.manage(spool);
        registry.manage(app);
    }

    // Signed in, the notebook bound to the account with an engine and a
    // note, the account's key kept.
    void synced_here() {
        sign_in();
        install_engine();
        bind_to(account);
        add_note();
        ASSERT_TRUE(auth::store_account_key(state->keychain(), account, key));
    }
    void bind_to(const auth::AccountId& holder) {
        notebook->with_conn([&](state::Connection& conn) {
            const auto session = quorvane_sync::backup::Session::signed_in(holder, "google", std::nullopt);
            ASSERT_TRUE(conn.execute_batch("BEGIN IMMEDIATE"));
            ASSERT_TRUE(quorvane_sync::backup::bind(conn, session, quorvane_sync::backup::BoundBy::Enrolled,
                                                    quorvane_storage::domain::Timestamp(std::chrono::seconds(1'772'000'000))));
            ASSERT_TRUE(conn.execute_batch("COMMIT"));
        });
    }
    void add_note() {
        auto entry = quorvane_storage::repository::Entry::make(
            *quorvane_storage::domain::Uuid::parse(kNoteId), "kept",
            quorvane_storage::domain::Timestamp(std::chrono::seconds(1'772'000'000)));
        ASSERT_TRUE(notebook->with_conn([&](state::Connection& conn) {
            return quorvane_storage::repository::upsert(conn, entry);
        }));
    }
    std::size_t notes() {
        auto all = notebook->with_conn([](state::Connection& c) { return quorvane_storage::repository::all(c); });
        return all ? all->size() : 0;
    }
    bool key_kept() {
        auto loaded = auth::load_account_key(state->keychain(), account);
        return loaded && loaded->has_value();
    }
    // A take waiting in the spool: its audio and its row on disk.
    std::filesystem::path record(const std::string& id = kRecording) {
        std::filesystem::create_directories(spool->dir());
        std::ofstream(spool->dir() / (id + ".pcm")) << "pcm";
        std::ofstream(spool->dir() / (id + ".json")) << "{}";
        return spool->dir() / (id + ".pcm");
    }
    auth::OwedParts journal() const { return owed->read(); }
    std::size_t told(std::string_view name) const { return events.named(std::string(name)).size(); }
};

}  // namespace quorvane::sync_client::testing
