// A signed-in account state against the service fake with the headless
// platform's in-memory keychain (whose refusals a test injects: a real
// keyring cannot be made to refuse here), and an open notebook in the same
// folder, whose sync identity a test installs when it needs one.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <quorvane_sync/store.hpp>

#include "auth/key_slots.hpp"
#include "auth/tests/session_fixture.hpp"
#include "state/identity_installer.hpp"
#include "state/notebook_state.hpp"

namespace quorvane::sync_client::testing {

using auth::testing::kUser;
inline const std::string kThisDevice = "5A1B2C3D-4E5F-4061-8172-93A4B5C6D7E8";
inline const std::string kOtherAccount = "11111111-2222-4333-8444-555555555555";

class SignedIn : public auth::testing::SessionTest {
protected:
    std::unique_ptr<state::NotebookState> notebook;
    const auth::AccountId account = *auth::AccountId::parse(kUser);

    void SetUp() override {
        ASSERT_TRUE(state->route(signed_in_answer(), google_proof()));
        auto opened = state::NotebookState::open(dir.path() / "quorvane.db");
        ASSERT_TRUE(opened);
        notebook = std::move(*opened);
    }

    // Installs this notebook's sync identity, with its relay row when given.
    void install_identity(const std::optional<std::string>& row) {
        state::IdentityInstaller installer(kThisDevice);
        auto installed = notebook->with_engine_slot([&](sync::EngineSlot& slot, state::Connection& writer) {
            return notebook->install_on_slot(slot, writer, installer);
        });
        ASSERT_TRUE(installed) << installed.error().display();
        if (row)
            notebook->with_conn([&](state::Connection& writer) {
                ASSERT_TRUE(quorvane_sync::store::cursor::set_relay_device(writer, *row));
            });
    }

    void sign_in_again() {
        state->sign_out_locally();
        ASSERT_TRUE(state->route(signed_in_answer(), google_proof()));
    }

    shell::headless::MemoryKeychain& keychain() { return platform.keychain(); }
    auth::SecretStore& slots() { return state->keychain(); }
};

}  // namespace quorvane::sync_client::testing
