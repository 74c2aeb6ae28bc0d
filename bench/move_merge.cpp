// Merging a notebook into an account that already holds notes, through the
// application's move runner against the service fake on loopback, the fake
// run as its own program (quorvane-service-fake) so that the figures of this
// process are the devices' alone, not the ops and bodies the fake keeps. A
// and B run in this process; A is idle once it has turned sync on. Device A
// turns sync on with N notes (the account then holds them); device B, with
// N notes of its own in a notebook another account backed up, holds the
// account's keys as a finished pairing leaves them and merges in with
// "sync_move_run"'s runner. The notes carry the sync benches' mixed texts
// (300 B to 50 KB, note_texts.hpp).
//
// While it runs, on B: a page writer saves a note every millisecond (through
// the engine once one is installed, as the window does), a reader reads the
// notebook every millisecond, and a prober takes the writer lock every
// millisecond and lets it go at once. Printed: the run's whole time (the
// drive gate is held by the runner for all of it), the longest the prober
// waited for the writer (the longest hold of anyone else, the run's among
// them), the longest read and page-write wait, the page writes refused as
// busy, and the run's peak resident size above where it started (VmHWM
// reset before the run), with the fake's own peak beside it. Beside it, in the same run and on the same rows:
// portable::export_notebook of B's notebook before the move, and
// portable::apply of its notes into a notebook without sync, each with its
// own time and peak.
//
//   bench_move_merge [notes=10000]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <malloc.h>
#include <sys/resource.h>

#include <cstring>
#include <fstream>

#include <quorvane_storage/repository.hpp>
#include <quorvane_storage/setup.hpp>
#include <quorvane_storage/write.hpp>
#include <quorvane_sync/account/binding.hpp>
#include <quorvane_sync/pairing/handover.hpp>

#include "auth/auth_state.hpp"
#include "auth/key_slots.hpp"
#include "auth/randomness.hpp"
#include "auth/keyring.hpp"
#include "auth/tests/fake_api_clock.hpp"
#include "fake_service_process.hpp"
#include "bench_run.hpp"
#include "note_texts.hpp"
#include "portable/apply.hpp"
#include "portable/export_notebook.hpp"
#include "portable/commands.hpp"
#include "portable/files.hpp"
#include "resident_peak.hpp"
#include "shell/headless/headless_platform.hpp"
#include "state/identity_installer.hpp"
#include "state/notebook_state.hpp"
#include "sync/consent.hpp"
#include "sync_client/turning_on/enable.hpp"
#include "sync_client/moves/run.hpp"
#include "sync_client/relay/step_relay.hpp"
#include "sync_client/hub/sync_state.hpp"
#include "sync_client/turning_on/turn_on.hpp"
#include "test_support/temp_folder.hpp"

namespace {

using quorvane::bench::Peak;
using quorvane::bench::status_mib;

using namespace quorvane::bench::names;
using quorvane::bench::give_up;
using quorvane::bench::seconds_since;

namespace moves = quorvane::sync_client::moves;
using quorvane_storage::domain::Timestamp;
using quorvane_storage::domain::Uuid;

constexpr const char* kMoveBenchAccount = "0F8FAD5B-D9CB-469F-A165-70867728950E";
constexpr const char* kMoveBenchForeign = "11111111-2222-4333-8444-555555555555";
constexpr const char* kMoveBenchOld = "6B2C3D4E-5F60-4172-8384-A5B6C7D8E9FA";

// One device: its own folder, keychain, notebook, account state and sync state.
struct Device {
    testing::TempFolder dir;
    quorvane::shell::headless::HeadlessPlatform platform;
    auth::testing::FakeApiClock clock;
    auth::Budgets budgets;
    std::shared_ptr<state::NotebookState> notebook;
    std::shared_ptr<auth::AuthState> auth;
    std::shared_ptr<sync_client::SyncState> sync = std::make_shared<sync_client::SyncState>();

    void bring_up(testing::FakeServiceProcess& service) {
        auto opened = state::NotebookState::open(dir.path() / "quorvane.db");
        if (!opened) give_up("open: " + opened.error().display());
        notebook = std::move(*opened);
        auth::AuthSources sources{auth::AuthApi(auth::Endpoint{service.base(), "linux"}, clock.clock(), budgets),
                                  std::make_unique<auth::Keyring>(auth::Keyring::for_api_base(platform, service.base())),
                                  auth::Owed::beside(dir.path() / "quorvane.db")};
        auth = std::make_shared<auth::AuthState>(std::move(sources));
        auth->install_session_cell(notebook->session());
        const auto issued = service.post("/__fake/auth/session");
        const auto doc = issued && issued->status == 200 ? nlohmann::json::parse(issued->body, nullptr, false)
                                                         : nlohmann::json();
        if (!doc.is_object()) give_up("the fake issued no session");
        auth::TokenPair pair;
        pair.access_token = doc.value("access_token", std::string());
        pair.refresh_token = doc.value("refresh_token", std::string());
        pair.session_id = doc.value("session_id", std::string());
        pair.expires_in = 3600;
        pair.user_id = kMoveBenchAccount;
        if (auto routed = auth->route({auth::LoginOutcome::Session{{pair, "ada@example.com", "google"}}},
                                      {auth::Proof::Identity{"google", "id-token", std::nullopt}});
            !routed)
            give_up("sign-in: " + routed.error().display());
        if (!quorvane::sync::consent::grant(notebook->path())) give_up("consent");
        sync->launch_memory().note_consent(std::string(kMoveBenchAccount));
    }
    void write_notes(std::size_t n, const char* prefix, std::uint64_t seed) {
        quorvane::bench::NoteRng rng{seed};
        auto written = notebook->with_conn([&](state::Connection& conn) {
            return quorvane_storage::write(conn, [&](state::Connection& inside) -> quorvane_storage::StorageResult<void> {
                for (std::size_t i = 0; i < n; ++i) {
                    char id[40];
                    std::snprintf(id, sizeof id, "%s-4D21-9A6C-%012zu", prefix, i + 1);
                    auto entry = quorvane_storage::repository::Entry::make(
                        *Uuid::parse(id), quorvane::bench::note_text(rng, i),
                        Timestamp(std::chrono::seconds(1'772'000'000 + static_cast<std::int64_t>(i))));
                    if (auto up = quorvane_storage::repository::upsert(inside, entry); !up) return quorvane_support::fail(up.error());
                }
                return {};
            });
        });
        if (!written) give_up("write the notes");
    }
};

// The ops the relay holds for the account.
std::uint64_t relay_head(testing::FakeServiceProcess& service) {
    const auto account = service.get_json(std::string("/__fake/relay/account?account=") + kMoveBenchAccount);
    if (!account) give_up("the fake did not answer for the account");
    return account->value("head", std::uint64_t{0});
}

// The fake's program, built beside this one (<build>/bench/bench_move_merge).
fs::path service_fake_program() {
    return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "tests" / "service_fake" /
           "quorvane-service-fake";
}

}  // namespace

int main(int argc, char** argv) {
    quorvane::bench::name_run("bench_move_merge");
    const std::size_t notes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 10'000;
    testing::TempFolder service_dir;
    testing::FakeServiceProcess service(service_fake_program(), service_dir.path());
    if (!service.ready()) give_up("the service fake did not start (" + service_fake_program().string() + ")");
    const std::string fake_status = "/proc/" + std::to_string(service.pid()) + "/status";

    // The account's quota well above what the run sends (the fake's default
    // of 64 MiB refuses pushes past about 15 000 of these notes).
    {
        const auto set = service.post(std::string("/__fake/relay/limits?account=") + kMoveBenchAccount,
                                      {{"quotaBytes", 1ull << 40}, {"quotaOps", 1ull << 40}});
        if (!set || set->status != 204) give_up("the fake refused the account's limits");
    }

    // A: the account's first device, holding N notes.
    Device a;
    a.bring_up(service);
    a.write_notes(notes, "0F8C2A54-3B7E", 1);
    const auto turned = sync_client::enable_with(sync_client::States{a.notebook, a.sync, a.auth}, service.base());
    if (!turned || turned->outcome != "first") give_up("turning sync on for A");
    const std::uint64_t account_ops = relay_head(service);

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
    b.write_notes(notes, "1A9D3B65-4C8F", 2);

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
    b.sync->moves().keep_join(sync_client::MoveJoin{kMoveBenchAccount, b_device->text(), b.auth->session_epoch(), true});

    // The references: B's notebook exported, and its notes applied into a
    // notebook without sync, each timed with its own peak.
    const fs::path document = b.dir.path() / "export.quorvane.json";
    double exported_s = 0, exported_mib = 0, applied_s = 0, applied_mib = 0;
    {
        const Peak peak;
        const auto started = Clock::now();
        if (!quorvane::portable::export_notebook(*b.notebook, document, "2026-01-02T00:00:00.000Z"))
            give_up("export B");
        exported_s = seconds_since(started);
        exported_mib = peak.above();
    }
    testing::TempFolder plain_dir;
    {
        quorvane::portable::ImportRecords records;
        b.notebook->with_reader([&](state::Connection& conn) {
            auto entries = quorvane_storage::repository::all_without_vectors(conn);
            if (!entries) give_up("read B's notes");
            records.entries.assign(std::make_move_iterator(entries->begin()), std::make_move_iterator(entries->end()));
        });
        auto plain = quorvane_storage::setup::open((plain_dir.path() / "plain.db").string(),
                                                   quorvane_storage::setup::Role::Writer);
        if (!plain) give_up("open a notebook without sync");
        const Peak peak;
        const auto started = Clock::now();
        if (!quorvane::portable::apply(*plain, std::move(records), false, 1'772'000'000'000LL)) give_up("portable::apply");
        applied_s = seconds_since(started);
        applied_mib = peak.above();
    }

    // The merge, with a prober, a reader and a page writer trying all along.
    std::atomic<bool> running{true};
    std::atomic<std::uint64_t> refused_busy{0};
    std::atomic<std::uint64_t> writes{0};
    std::atomic<std::int64_t> longest_read_us{0};
    std::atomic<std::int64_t> longest_write_us{0};
    std::atomic<std::int64_t> longest_hold_us{0};
    const auto keep_longest = [](std::atomic<std::int64_t>& slot, Clock::time_point since) {
        const auto us = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - since).count();
        std::int64_t seen = slot.load();
        while (us > seen && !slot.compare_exchange_weak(seen, us)) {
        }
    };
    // The prober's waits of 100 ms or more, in order (its own thread only).
    std::vector<double> long_waits;
    std::thread prober([&] {
        while (running.load()) {
            const auto since = Clock::now();
            b.notebook->with_conn([](state::Connection&) { return true; });
            keep_longest(longest_hold_us, since);
            if (const double waited = seconds_since(since); waited >= 0.1) long_waits.push_back(waited);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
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
                const auto entry = quorvane_storage::repository::Entry::make(
                    *Uuid::parse(id), "typed meanwhile", Timestamp(std::chrono::seconds(1'780'000'000)));
                b.notebook->write_one_way([&](quorvane::sync::EngineSlot& slot, state::Connection& conn) {
                    if (!slot) return quorvane_storage::repository::upsert(conn, entry).has_value();
                    return static_cast<bool>(quorvane_storage::write(
                        conn,
                        [&](state::Connection& inside) {
                            return quorvane::sync::NotebookEngine(*slot).save_entry(
                                inside, entry, Timestamp(std::chrono::seconds(1'780'000'000)));
                        },
                        [](quorvane_storage::StorageError e) {
                            return quorvane::sync::SyncFailure{false, e.to_string()};
                        }));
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
    const Peak peak;
    const double fake_before = status_mib("VmRSS:", fake_status);
    const auto started = Clock::now();
    const auto dto = moves::move_with(sync_client::States{b.notebook, b.sync, b.auth},
                                      moves::MoveRequest{epoch, moves::MoveKind::Merge, false}, sources, [] {}, nullptr);
    const double gate_held = seconds_since(started);
    const double moved_mib = peak.above();
    const double fake_mib = status_mib("VmHWM:", fake_status) - fake_before;
    running.store(false);
    prober.join();
    reader.join();
    writer.join();
    const std::string outcome = dto.value("outcome", std::string());
    if (outcome != "done") give_up("the merge answered " + dto.dump());

    // The import of the exported document into a fresh notebook.
    testing::TempFolder fresh;
    auto imported_book = state::NotebookState::open(fresh.path() / "quorvane.db");
    if (!imported_book) give_up("open the import's notebook");
    const auto import_started = Clock::now();
    auto text = quorvane::portable::read_import(document);
    if (!text) give_up("read the document");
    if (!quorvane::portable::import_taken_text(**imported_book, std::move(*text), false)) give_up("import");
    const double imported = seconds_since(import_started);

    const auto s_of = [](const std::atomic<std::int64_t>& us) { return static_cast<double>(us.load()) / 1e6; };
    std::printf("move merge: %zu local notes into an account holding %zu (%llu ops at the relay before)\n", notes,
                notes, static_cast<unsigned long long>(account_ops));
    std::printf("  the run (drive gate held)       %8.3f s  peak +%.1f MiB (this process: the devices)\n",
                gate_held, moved_mib);
    std::printf("  the service fake meanwhile      peak +%.1f MiB (its own process)\n", fake_mib);
    std::printf("  longest writer hold (prober)    %8.3f s\n", s_of(longest_hold_us));
    {
        // The longest is the switch's one write; the rest are the catch-up's.
        std::vector<double> sorted = long_waits;
        std::sort(sorted.begin(), sorted.end(), std::greater<>());
        const auto of_a_second = std::count_if(sorted.begin(), sorted.end(), [](double w) { return w >= 1.0; });
        std::printf("  prober waits of 100 ms or more  %8zu (%ld of 1 s or more); next longest %.3f s\n", sorted.size(),
                    static_cast<long>(of_a_second), sorted.size() > 1 ? sorted[1] : 0.0);
    }
    std::printf("  longest read waited             %8.3f s\n", s_of(longest_read_us));
    std::printf("  longest page write waited       %8.3f s\n", s_of(longest_write_us));
    std::printf("  page writes refused as busy     %8llu (of %llu made meanwhile)\n",
                static_cast<unsigned long long>(refused_busy.load()), static_cast<unsigned long long>(writes.load()));
    std::printf("  relay ops after                 %8llu\n",
                static_cast<unsigned long long>(relay_head(service)));
    std::printf("  first pass after the switch     %s\n",
                dto["driveStopped"].is_null() ? "caught up" : dto["driveStopped"].get<std::string>().c_str());
    std::printf("portable::export_notebook of B    %8.3f s  peak +%.1f MiB\n", exported_s, exported_mib);
    std::printf("portable::apply of B's notes      %8.3f s  peak +%.1f MiB\n", applied_s, applied_mib);
    std::printf("notebook_import of the same rows  %8.3f s\n", imported);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak of the whole run (both devices, not the fake) %.0f MiB\n",
                static_cast<double>(usage.ru_maxrss) / 1024.0);
    return 0;
}
