// Merging a notebook into an account that already holds notes, through the
// application's move runner against the service fake on loopback. Device A
// turns sync on with N notes (the account then holds them); device B, with
// N notes of its own in a notebook another account backed up, holds the
// account's keys as a finished pairing leaves them and merges in with
// "sync_move_run"'s runner. While it runs, a writer on B tries a page write
// every millisecond and a reader reads the notebook every millisecond:
// printed are how long the run held the drive gate (the runner holds it for
// the whole door), the longest a read and a page write waited (the
// notebook's locks held by the switch), and how many page writes were
// refused as busy (the first sync pass after the switch included). Beside it, in the same run, the whole-notebook import of
// the same rows (B's notebook exported before the move) into a fresh
// notebook, the import step of bench_export_import.
//
//   bench_move_merge [notes=10000]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include <sys/resource.h>

#include <quorvane_storage/repository.hpp>
#include <quorvane_storage/write.hpp>
#include <quorvane_sync/backup/binding.hpp>
#include <quorvane_sync/pairing.hpp>

#include "auth/auth_state.hpp"
#include "auth/key_slots.hpp"
#include "auth/randomness.hpp"
#include "auth/keyring.hpp"
#include "auth/tests/fake_api_clock.hpp"
#include "auth_routes.hpp"
#include "portable/export_notebook.hpp"
#include "portable/commands.hpp"
#include "portable/files.hpp"
#include "relay_routes.hpp"
#include "service_fake.hpp"
#include "shell/headless/headless_platform.hpp"
#include "state/identity_installer.hpp"
#include "state/notebook_state.hpp"
#include "sync/consent.hpp"
#include "sync_client/turning_on/enable.hpp"
#include "sync_client/moves/run.hpp"
#include "sync_client/relay/step_relay.hpp"
#include "sync_client/sync_state.hpp"
#include "sync_client/turning_on/turn_on.hpp"
#include "test_support/temp_folder.hpp"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
namespace testing = quorvane::testing;
namespace state = quorvane::state;
namespace auth = quorvane::auth;
namespace sync_client = quorvane::sync_client;
namespace moves = quorvane::sync_client::moves;
using quorvane_storage::domain::Timestamp;
using quorvane_storage::domain::Uuid;

constexpr const char* kMoveBenchAccount = "0F8FAD5B-D9CB-469F-A165-70867728950E";
constexpr const char* kMoveBenchForeign = "11111111-2222-4333-8444-555555555555";
constexpr const char* kMoveBenchOld = "6B2C3D4E-5F60-4172-8384-A5B6C7D8E9FA";

[[noreturn]] void give_up(const std::string& why) {
    std::fprintf(stderr, "bench_move_merge: %s\n", why.c_str());
    std::exit(1);
}

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// One device: its own folder, keychain, notebook, account state and sync state.
struct Device {
    testing::TempFolder dir;
    quorvane::shell::headless::HeadlessPlatform platform;
    auth::testing::FakeApiClock clock;
    auth::Budgets budgets;
    std::shared_ptr<state::NotebookState> notebook;
    std::shared_ptr<auth::AuthState> auth;
    std::shared_ptr<sync_client::SyncState> sync = std::make_shared<sync_client::SyncState>();

    void bring_up(testing::ServiceFake& service) {
        auto opened = state::NotebookState::open(dir.path() / "quorvane.db");
        if (!opened) give_up("open: " + opened.error().display());
        notebook = std::move(*opened);
        auth::AuthSources sources{auth::AuthApi(auth::Endpoint{service.base(), "linux"}, clock.clock(), budgets),
                                  std::make_unique<auth::Keyring>(auth::Keyring::for_api_base(platform, service.base())),
                                  auth::Owed::beside(dir.path() / "quorvane.db")};
        auth = std::make_shared<auth::AuthState>(std::move(sources));
        auth->install_session_cell(notebook->session());
        const auto issued = service.auth().issue();
        auth::TokenPair pair;
        pair.access_token = issued.access_token;
        pair.refresh_token = issued.refresh_token;
        pair.session_id = issued.session_id;
        pair.expires_in = 3600;
        pair.user_id = kMoveBenchAccount;
        if (auto routed = auth->route({auth::LoginOutcome::Session{{pair, "ada@example.com", "google"}}},
                                      {auth::Proof::Identity{"google", "id-token", std::nullopt}});
            !routed)
            give_up("sign-in: " + routed.error().display());
        if (!quorvane::sync::consent::grant(notebook->path())) give_up("consent");
        sync->note_consent(std::string(kMoveBenchAccount));
    }
    void write_notes(std::size_t n, const char* prefix) {
        auto written = notebook->with_conn([&](state::Connection& conn) {
            return quorvane_storage::write(conn, [&](state::Connection& inside) -> quorvane_storage::StorageResult<void> {
                for (std::size_t i = 0; i < n; ++i) {
                    char id[40];
                    std::snprintf(id, sizeof id, "%s-4D21-9A6C-%012zu", prefix, i + 1);
                    auto entry = quorvane_storage::repository::Entry::make(
                        *Uuid::parse(id), "note " + std::to_string(i) + " of the bench, with some words in it",
                        Timestamp(std::chrono::seconds(1'772'000'000 + static_cast<std::int64_t>(i))));
                    if (auto up = quorvane_storage::repository::upsert(inside, entry); !up) return quorvane_support::fail(up.error());
                }
                return {};
            });
        });
        if (!written) give_up("write the notes");
    }
};

}  // namespace

int main(int argc, char** argv) {
    const std::size_t notes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 10'000;
    testing::ServiceFake service;
    if (!service.listening()) give_up("the service fake is not listening");

    // A: the account's first device, holding N notes.
    Device a;
    a.bring_up(service);
    a.write_notes(notes, "0F8C2A54-3B7E");
    const auto turned = sync_client::enable_with(*a.auth, *a.sync, *a.notebook, service.base());
    if (!turned || turned->outcome != "first") give_up("turning sync on for A");
    const std::uint64_t account_ops = service.relay().model().head(kMoveBenchAccount);

    // B: N notes of its own in a notebook another account backed up.
    Device b;
    b.bring_up(service);
    state::IdentityInstaller installer(kMoveBenchOld);
    if (!b.notebook->with_engine_slot([&](quorvane::sync::EngineSlot& slot, state::Connection& w) {
            return b.notebook->install_on_slot(slot, w, installer);
        }))
        give_up("install B's identity");
    if (!b.notebook->with_conn([](state::Connection& conn) {
            return quorvane_sync::backup::bind(
                conn,
                quorvane_sync::backup::Session::signed_in(*quorvane_sync::AccountId::parse(kMoveBenchForeign), "google",
                                                          std::nullopt),
                quorvane_sync::backup::BoundBy::Enrolled, Timestamp(std::chrono::seconds(1'772'000'000)));
        }))
        give_up("bind B");
    b.write_notes(notes, "1A9D3B65-4C8F");

    // B holds the account's keys as a pairing leaves them: a device key of
    // its own wrapped into the keyset, both keys stored, the move-join slot
    // opened for that device.
    const auto account = *quorvane_sync::AccountId::parse(kMoveBenchAccount);
    auto account_key = auth::load_account_key(a.auth->keychain(), account);
    if (!account_key || !*account_key) give_up("A's account key");
    auto b_device = auth::new_device_id();
    auto secret = auth::os_entropy32();
    if (!b_device || !secret) give_up("B's device id");
    const auto b_key = quorvane_sync::DeviceKey::enroll(*b_device, secret->bytes());
    {
        auto client = sync_client::relay::client_with_margin(*b.auth, service.base(), 0);
        if (!client) give_up("B's relay client");
        if (!quorvane_sync::pairing::publish_wrap(*client, **account_key, *b_device, b_key)) give_up("B's wrap");
    }
    if (!auth::store_device_key(b.auth->keychain(), account, b_key) ||
        !auth::store_account_key(b.auth->keychain(), account, **account_key))
        give_up("B's keys");
    b.sync->keep_move_join(sync_client::MoveJoin{kMoveBenchAccount, b_device->text(), b.auth->session_epoch(), true});

    // The same rows as an export document, for the import beside the move.
    const fs::path document = b.dir.path() / "export.quorvane.json";
    if (!quorvane::portable::export_notebook(*b.notebook, document, "2026-01-02T00:00:00.000Z"))
        give_up("export B");

    // The merge, with a reader and a page writer trying all along.
    std::atomic<bool> running{true};
    std::atomic<std::uint64_t> refused_busy{0};
    std::atomic<std::uint64_t> writes{0};
    std::atomic<std::int64_t> longest_read_us{0};
    std::atomic<std::int64_t> longest_write_us{0};
    const auto keep_longest = [](std::atomic<std::int64_t>& slot, Clock::time_point since) {
        const auto us = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - since).count();
        std::int64_t seen = slot.load();
        while (us > seen && !slot.compare_exchange_weak(seen, us)) {
        }
    };
    std::thread reader([&] {
        while (running.load()) {
            const auto since = Clock::now();
            b.notebook->with_reader([](state::Connection& c) { return quorvane_storage::repository::count(c).has_value(); });
            keep_longest(longest_read_us, since);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    std::thread writer([&] {
        std::size_t i = 0;
        while (running.load()) {
            const auto since = Clock::now();
            auto in_flight = b.notebook->write_if_open();
            if (!in_flight) {
                if (in_flight.error().is(quorvane::error::BridgeError::Variant::Busy)) ++refused_busy;
            } else {
                char id[40];
                std::snprintf(id, sizeof id, "2B0E4C76-5D9A-4E32-8B7D-%012zu", ++i);
                b.notebook->write_one_way([&](quorvane::sync::EngineSlot&, state::Connection& conn) {
                    return quorvane_storage::repository::upsert(
                               conn, quorvane_storage::repository::Entry::make(*Uuid::parse(id), "typed meanwhile",
                                                                               Timestamp(std::chrono::seconds(1'780'000'000))))
                        .has_value();
                });
                ++writes;
            }
            keep_longest(longest_write_us, since);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    const std::uint64_t epoch = b.auth->session_epoch();
    const sync_client::relay::HttpStepRelay steps(service.base());
    const auto sources = moves::session_sources(*b.auth, service.base(), epoch, steps);
    const auto started = Clock::now();
    const auto dto = moves::move_with(*b.auth, *b.sync, *b.notebook,
                                      moves::MoveRequest{epoch, moves::MoveKind::Merge, false}, sources, [] {}, nullptr);
    const double gate_held = seconds_since(started);
    running.store(false);
    reader.join();
    writer.join();
    const std::string outcome = dto.value("outcome", std::string());
    if (outcome != "done") give_up("the merge answered " + dto.dump());

    // The reference: the same rows imported into a fresh notebook.
    testing::TempFolder fresh;
    auto imported_book = state::NotebookState::open(fresh.path() / "quorvane.db");
    if (!imported_book) give_up("open the import's notebook");
    const auto import_started = Clock::now();
    auto text = quorvane::portable::read_import(document);
    if (!text) give_up("read the document");
    if (!quorvane::portable::import_taken_text(**imported_book, std::move(*text), false)) give_up("import");
    const double imported = seconds_since(import_started);

    std::printf("move merge: %zu local notes into an account holding %zu (%llu ops at the relay before)\n", notes,
                notes, static_cast<unsigned long long>(account_ops));
    std::printf("  drive gate held by the run      %8.3f s\n", gate_held);
    std::printf("  longest read waited             %8.3f s\n", static_cast<double>(longest_read_us.load()) / 1e6);
    std::printf("  longest page write waited       %8.3f s\n", static_cast<double>(longest_write_us.load()) / 1e6);
    std::printf("  page writes refused as busy     %8llu (of %llu made meanwhile)\n",
                static_cast<unsigned long long>(refused_busy.load()), static_cast<unsigned long long>(writes.load()));
    std::printf("  relay ops after                 %8llu\n",
                static_cast<unsigned long long>(service.relay().model().head(kMoveBenchAccount)));
    std::printf("  first pass after the switch     %s\n",
                dto["driveStopped"].is_null() ? "caught up" : dto["driveStopped"].get<std::string>().c_str());
    std::printf("notebook_import of the same rows  %8.3f s\n", imported);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak of the whole run (both devices, the service fake) %.0f MiB\n",
                static_cast<double>(usage.ru_maxrss) / 1024.0);
    return 0;
}
