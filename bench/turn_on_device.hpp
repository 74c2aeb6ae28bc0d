// A device for the turn-on benches, signed in at the service fake apart
// (service_apart.hpp) with consent given: its own folder, keychain, notebook
// and account and sync states; its notes (the sync benches' mixed texts,
// 300 B to 50 KB, three in four changed after they were made); and the
// shared-before notebook of a device that rejoins, with the keyset that
// opens for it.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include <quorvane_storage/repository.hpp>
#include <quorvane_storage/write.hpp>
#include <quorvane_sync/account/shared_before.hpp>
#include <quorvane_sync/engine/sync_identity.hpp>
#include <quorvane_sync/crypto/keyset.hpp>

#include "auth/auth_state.hpp"
#include "auth/key_slots.hpp"
#include "auth/keyring.hpp"
#include "auth/tests/fake_api_clock.hpp"
#include "bench_run.hpp"
#include "note_texts.hpp"
#include "service_apart.hpp"
#include "shell/headless/headless_platform.hpp"
#include "state/identity_installer.hpp"
#include "state/notebook_state.hpp"
#include "sync/candidate.hpp"
#include "sync/consent.hpp"
#include "sync_client/hub/sync_state.hpp"
#include "test_support/temp_folder.hpp"

namespace quorvane::bench {

inline constexpr const char* kTurnOnAccount = "0F8FAD5B-D9CB-469F-A165-70867728950E";
// The rejoining device's id and the one its notebook synced under before.
inline constexpr const char* kRejoiningDevice = "8D9EA0B1-C2D3-4E4F-9A5B-6C7D8E9FA0B1";
inline constexpr const char* kEarlierDevice = "5C6D7E8F-9A0B-4C1D-8E2F-3A4B5C6D7E8F";

inline std::array<std::uint8_t, 32> fixed_bytes(std::uint8_t seed) {
    std::array<std::uint8_t, 32> bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(seed * 5 + i);
    return bytes;
}

// The rejoining device's key.
inline quorvane::auth::DeviceKey rejoining_key() { return quorvane::auth::DeviceKey::of(fixed_bytes(3)); }

// The account's keyset, made in the fake before it serves, opening for the
// rejoining device's key; the account key is the same on every call.
inline quorvane_sync::crypto::keyset::Created rejoin_keyset() {
    const auto account = *quorvane::auth::AccountId::parse(kTurnOnAccount);
    auto created =
        quorvane_sync::crypto::keyset::Keyset::create(account, *quorvane_sync::Entropy32::make(fixed_bytes(5)));
    created.keyset.add_device_wrap(created.account_key, *quorvane::auth::DeviceId::parse(kRejoiningDevice),
                                   rejoining_key());
    return created;
}

inline void put_rejoin_keyset(quorvane::testing::ServiceFake& service) {
    const auto created = rejoin_keyset();
    auto relay = service.relay().model().account(kTurnOnAccount);
    if (!relay.put_keyset({created.keyset.generation, created.keyset.encode()}, 0)) ::_exit(4);
}

// The n notes every turn-on bench writes, the same in every run.
inline void write_notes(state::NotebookState& notebook, std::size_t n) {
    using quorvane_storage::domain::Timestamp;
    quorvane::bench::NoteRng rng{1};
    auto written = notebook.with_conn([&](state::Connection& conn) {
        return quorvane_storage::write(conn, [&](state::Connection& inside) -> quorvane_storage::StorageResult<void> {
            for (std::size_t i = 0; i < n; ++i) {
                char id[48];
                std::snprintf(id, sizeof id, "0F8C2A54-3B7E-4D21-9A6C-%012zu", i + 1);
                const Timestamp made(std::chrono::seconds(1'772'000'000 + static_cast<std::int64_t>(i)));
                auto entry = quorvane_storage::repository::Entry::make(
                    *quorvane_storage::domain::Uuid::parse(id), quorvane::bench::note_text(rng, i), made);
                if (i % 4 != 0) entry.updatedAt = made + std::chrono::hours(1 + static_cast<std::int64_t>(i % 72));
                if (auto up = quorvane_storage::repository::upsert(inside, entry); !up)
                    return quorvane_support::fail(up.error());
            }
            return {};
        });
    });
    if (!written) give_up("write the notes");
}

struct TurnOnDevice {
    quorvane::testing::TempFolder dir;
    quorvane::shell::headless::HeadlessPlatform platform;
    quorvane::auth::testing::FakeApiClock clock;
    quorvane::auth::Budgets budgets;
    std::shared_ptr<state::NotebookState> notebook;
    std::shared_ptr<quorvane::auth::AuthState> account;
    std::shared_ptr<sync_client::SyncState> sync = std::make_shared<sync_client::SyncState>();

    // Signed in with the session the fake issued, consent given.
    explicit TurnOnDevice(const ServedApart& served) {
        namespace auth = quorvane::auth;
        auto opened = state::NotebookState::open(dir.path() / "quorvane.db");
        if (!opened) give_up("open: " + opened.error().display());
        notebook = std::move(*opened);
        auth::AuthSources sources{auth::AuthApi(auth::Endpoint{served.base, "linux"}, clock.clock(), budgets),
                                  std::make_unique<auth::Keyring>(auth::Keyring::for_api_base(platform, served.base)),
                                  auth::Owed::beside(dir.path() / "quorvane.db")};
        account = std::make_shared<auth::AuthState>(std::move(sources));
        account->install_session_cell(notebook->session());
        auth::TokenPair pair;
        pair.access_token = served.access;
        pair.refresh_token = served.refresh;
        pair.session_id = served.session;
        pair.expires_in = 3600;
        pair.user_id = kTurnOnAccount;
        if (auto routed = account->route({auth::LoginOutcome::Session{{pair, "ada@example.com", "google"}}},
                                         {auth::Proof::Identity{"google", "id-token", std::nullopt}});
            !routed)
            give_up("sign-in: " + routed.error().display());
        if (!quorvane::sync::consent::grant(notebook->path())) give_up("consent");
        sync->launch_memory().note_consent(std::string(kTurnOnAccount));
    }

    sync_client::States three() const { return sync_client::States{notebook, sync, account}; }
};

// The notebook synced under an earlier id and threw its sync tables away:
// shared before, with the rejoining device's key and id waiting for the
// turn-on.
inline void share_before(TurnOnDevice& device) {
    namespace auth = quorvane::auth;
    state::NotebookState& notebook = *device.notebook;
    const auto id = *auth::AccountId::parse(kTurnOnAccount);
    if (!auth::store_device_key(device.account->keychain(), id, rejoining_key())) give_up("store the device key");
    if (!quorvane::sync::candidate::remember(notebook.path(), kTurnOnAccount, kRejoiningDevice))
        give_up("remember the candidate");
    state::IdentityInstaller installer(kEarlierDevice);
    if (!notebook.with_engine_slot([&](quorvane::sync::EngineSlot& slot, state::Connection& writer) {
            return notebook.install_on_slot(slot, writer, installer);
        }))
        give_up("install the earlier identity");
    if (!notebook.with_engine_slot([&](quorvane::sync::EngineSlot& slot, state::Connection& writer) {
            auto reset = quorvane_storage::write(
                writer, [](state::Connection& inside) -> quorvane_support::Result<void, quorvane_sync::SyncError> {
                    QV_TRY(quorvane_sync::backup::reset_sync_tables(inside));
                    return quorvane_sync::backup::mark_shared_before(inside, std::nullopt);
                });
            slot.reset();
            return reset.has_value();
        }))
        give_up("throw the sync tables away");
}

}  // namespace quorvane::bench
