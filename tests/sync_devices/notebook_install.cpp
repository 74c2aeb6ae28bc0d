/*
 * Turns a notebook file into one that is installed for sync and known to the relay.
 * install_notebook_sync opens the file as a writer, creates the sync tables, installs an engine
 * with the given device id, then hands engine and connection to register_at_relay, which signs in
 * on a state of its own and registers under the account key. The first step that fails ends the
 * run with a text naming it. The two marker files come last, so a failed run writes neither.
 */
#include "notebook_install.hpp"

#include <chrono>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>

#include "auth/auth_state.hpp"
#include "auth/keyring.hpp"
#include "quorvane_storage/setup.hpp"
#include "quorvane_sync/account/session.hpp"
#include "quorvane_sync/engine/engine.hpp"
#include "quorvane_sync/relay/pass.hpp"
#include "quorvane_sync/store/schema.hpp"
#include "shell/headless/headless_platform.hpp"
#include "sync_client/relay/relay_http.hpp"
#include "test_support/temp_folder.hpp"

namespace quorvane::testing {

namespace fs = std::filesystem;

namespace {

// Registers the device at the relay as a turn-on's landing does, on a
// session of the account's own at the fake (in memory, with no device key).
std::string register_at_relay(quorvane_sync::engine::Engine& engine, quorvane_storage::Connection& conn,
                              const std::string& api_base, const SyncInstall& install, const std::string& label) {
    // Declared before the state that is given a path in it, so the folder is destroyed after the
    // state.
    TempFolder owed;
    shell::headless::HeadlessPlatform platform;
    auth::AuthSources sources{auth::AuthApi(auth::Endpoint{api_base, "linux"}),
                              std::make_unique<auth::Keyring>(auth::Keyring::for_api_base(platform, api_base)),
                              auth::Owed::beside(owed.path() / "quorvane.db")};
    auth::AuthState state(std::move(sources));
    // The same provider and token go to login below: route gets the login's outcome together with
    // the proof it was made with.
    const auth::Proof proof{auth::Proof::Identity{"google", "harness-token", std::nullopt}};
    auto outcome = state.api().login("google", "harness-token", std::nullopt, false, false,
                                     auth::DeviceBlock{"Harness", "linux", "desktop", std::nullopt});
    if (!outcome) return "the harness could not sign in";
    if (auto routed = state.route(*outcome, proof); !routed) return "signing in: " + routed.error().display();
    auto client = sync_client::relay::client_with_margin(state, api_base, 60'000);
    if (!client) return "no relay client: " + client.error().display();
    const auto account = quorvane_sync::AccountId::parse(install.account);
    const auto key = quorvane_sync::AccountKey::from_bytes(install.key);
    if (!account || !key) return "a bad account or key";
    // The signing in above went through `state`, which was never given the engine's session cell,
    // so the cell is filled by hand, before registering.
    engine.session()->set(quorvane_sync::backup::Session{quorvane_sync::backup::Session::State::SignedIn, *account,
                                                         "google", std::nullopt});
    const auto now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    auto registered = quorvane_sync::relay::register_this_device_at(
        engine, conn, *client, *key, label, quorvane_storage::domain::Timestamp{std::chrono::milliseconds{now_ms}});
    if (!registered) return "registering at the relay: " + registered.error().debug();
    return {};
}

}  // namespace

std::string install_notebook_sync(const fs::path& notebook, const std::string& api_base, const SyncInstall& install,
                                  const std::string& label) {
    std::error_code ec;
    fs::create_directories(notebook.parent_path(), ec);
    // This replaces the folder's mode: on Linux it ends as 0700, whatever it was before.
    fs::permissions(notebook.parent_path(), fs::perms::owner_all, ec);
    {
        // The block closes the engine, then the connection it was installed on, before the marker
        // files are written.
        auto opened = quorvane_storage::setup::open(notebook.string(), quorvane_storage::setup::Role::Writer);
        if (!opened) return "opening the notebook: " + opened.error().to_string();
        if (auto made = quorvane_sync::store::schema::create(*opened); !made)
            return "the sync tables: " + made.error().debug();
        auto engine = quorvane_sync::engine::Engine::install_with(
            *opened, install.device_id, std::make_shared<quorvane_sync::backup::SessionCell>());
        if (!engine) return "installing the engine: " + engine.error().debug();
        if (auto failed = register_at_relay(*engine, *opened, api_base, install, label); !failed.empty())
            return failed;
    }
    write_file(notebook.parent_path() / "sync-consent", "agreed by the user\n");
    // For account X and device D the file reads {"X":{"device":"D"}}.
    write_file(notebook.parent_path() / "sync-candidate",
               nlohmann::json{{install.account, {{"device", install.device_id}}}}.dump());
    return {};
}

}  // namespace quorvane::testing
