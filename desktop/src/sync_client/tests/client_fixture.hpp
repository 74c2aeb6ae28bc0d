// The sync client's states over a notebook of their own: the account state
// against the service fake and the headless keychain, the notebook in the
// test's folder and a fresh sync state whose neighbours record their calls.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "auth/keyring.hpp"
#include "auth/tests/session_fixture.hpp"
#include "diag/log.hpp"
#include "state/notebook_state.hpp"
#include "quorvane_sync/store.hpp"
#include "state/identity_installer.hpp"
#include "sync/consent.hpp"
#include "sync/lock_rank.hpp"
#include "sync_client/hub/sync_state.hpp"

namespace quorvane::sync_client::testing {

class ClientTest : public auth::testing::SessionTest {
protected:
    std::shared_ptr<state::NotebookState> notebook;
    std::shared_ptr<SyncState> sync = std::make_shared<SyncState>();

    void SetUp() override {
        // Every test of the sync client runs with the lock order checked.
        sync::lock_rank::arm();
        static quorvane::testing::TempFolder log_folder;  // outlives every test of the program
        if (!diag::installed()) diag::install(diag::Log::start(log_folder.path() / "logs", std::nullopt, {}));
        auto opened = state::NotebookState::open(dir.path() / "quorvane.db");
        ASSERT_TRUE(opened) << opened.error().display();
        notebook = std::move(*opened);
    }
    void TearDown() override { notebook.reset(); }

    void sign_in() { ASSERT_TRUE(state->route(signed_in_answer(), google_proof())); }
    // The sync engine installed under a device id of its own.
    void install_engine() {
        state::IdentityInstaller installer("6B2C3D4E-5F60-4172-8384-A5B6C7D8E9FA");
        auto installed = notebook->with_engine_slot([&](sync::EngineSlot& slot, state::Connection& writer) {
            return notebook->install_on_slot(slot, writer, installer);
        });
        ASSERT_TRUE(installed) << installed.error().display();
    }
    // The relay's handle for this device kept in the sync state row.
    void enrol(const std::string& handle = "relay-device-1") {
        auto kept = notebook->with_conn([&](state::Connection& writer) {
            return quorvane_sync::store::cursor::set_relay_device(writer, handle);
        });
        ASSERT_TRUE(kept);
    }
    // Signed in, installed and enrolled: a pass would run a cycle.
    void ready_to_drive() {
        sign_in();
        install_engine();
        enrol();
    }
    States three() const { return States{notebook, sync, state}; }

    // Another device of the account: its own folder, notebook and keychain.
    struct Device {
        quorvane::testing::TempFolder dir;
        shell::headless::HeadlessPlatform platform;
        std::shared_ptr<state::NotebookState> notebook;
        std::shared_ptr<auth::AuthState> auth;
        std::shared_ptr<SyncState> sync = std::make_shared<SyncState>();
        States three() const { return States{notebook, sync, auth}; }
    };
    std::unique_ptr<auth::SecretStore> keyring_of(Device& device) {
        return std::make_unique<auth::Keyring>(auth::Keyring::for_api_base(device.platform, service.base()));
    }
    // The device's notebook and account state over the service fake, on its
    // own keychain unless `store` is given; not signed in.
    void open_device(Device& device, std::unique_ptr<auth::SecretStore> store = nullptr) {
        auto opened = state::NotebookState::open(device.dir.path() / "quorvane.db");
        ASSERT_TRUE(opened);
        device.notebook = std::move(*opened);
        auth::AuthSources sources{auth::AuthApi(auth::Endpoint{service.base(), "linux"}, fake.clock(), budgets),
                                  store ? std::move(store) : keyring_of(device),
                                  auth::Owed::beside(device.dir.path() / "quorvane.db")};
        device.auth = std::make_shared<auth::AuthState>(std::move(sources));
        device.auth->install_session_cell(device.notebook->session());
    }
    // Opened, signed in with the fake's answer, and with sync consent.
    void bring_up(Device& device, std::unique_ptr<auth::SecretStore> store = nullptr) {
        ASSERT_NO_FATAL_FAILURE(open_device(device, std::move(store)));
        ASSERT_TRUE(device.auth->route(signed_in_answer(), google_proof()));
        ASSERT_TRUE(sync::consent::grant(device.notebook->path()));
    }
    std::filesystem::path beside(const char* name) const { return dir.path() / name; }
};

}  // namespace quorvane::sync_client::testing
