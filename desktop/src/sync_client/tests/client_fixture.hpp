// The sync client's states over a notebook of their own: the account state
// against the service fake and the headless keychain, the notebook in the
// test's folder and a fresh sync state whose neighbours record their calls.
// `sign_in_bound` readies the whole road a pass takes: the checked cycle's
// client of the signed-in session, the library's registration and pass, and
// the service fake's relay, whose faults a test queues per route.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <fstream>
#include <memory>

#include "auth/device_binding.hpp"
#include "auth/key_slots.hpp"
#include "auth/keyring.hpp"
#include "auth/tests/session_fixture.hpp"
#include "diag/log.hpp"
#include "state/notebook_state.hpp"
#include "quorvane_sync/store.hpp"
#include "state/identity_installer.hpp"
#include "sync/consent.hpp"
#include "sync/lock_rank.hpp"
#include "sync_client/hub/account_keys.hpp"
#include "sync_client/hub/neighbours.hpp"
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

    // The account key `sign_in_bound` keeps.
    static AccountKey bound_account_key() {
        std::array<std::uint8_t, 32> bytes{};
        bytes.fill(5);
        return AccountKey::of(bytes);
    }
    // Signed in with this device's binding key, as a sign-in sends it, the
    // engine installed, the account key kept and sync agreed to: the next
    // checked cycle registers this device at the service fake's relay and
    // runs the library's pass there.
    void sign_in_bound() {
        state->install_session_cell(notebook->session());
        auth::Keyring keychain = auth::Keyring::for_api_base(platform, service.base());
        auto binding = auth::DeviceBinding::load_or_create(keychain);
        ASSERT_TRUE(binding);
        auto outcome = state->api().login("google", "id-token", std::nullopt, false, false,
                                          auth::DeviceBlock{"Desk", "linux", "desktop", binding->public_key()});
        ASSERT_TRUE(outcome);
        ASSERT_TRUE(state->route(*outcome, google_proof()));
        install_engine();
        ASSERT_TRUE(auth::store_account_key(state->keychain(), *account_id(*state), bound_account_key()));
        std::ofstream(beside(kConsentMarker)) << "yes\n";
    }
    // Every request the service fake's relay routes have answered so far.
    std::size_t relay_requests() const {
        std::size_t n = 0;
        for (const auto& request : service.all_requests()) n += request.path.rfind("/v1/sync/", 0) == 0;
        return n;
    }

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
