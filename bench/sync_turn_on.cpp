// Turning sync on in the application's own way on a notebook of N notes (the
// sync benches' mixed texts, 300 B to 50 KB, three in four changed after they
// were made): `sync_client::enable_with` as the account's first device, so
// the rows are stashed beside the notebook, the engine installed, the stash
// seeded in slices and pushed, and the account compacted, against the
// service fake on loopback.
//
// The service fake runs in a child process of its own, so the peak measured
// here is the device's alone (the fake keeps every pushed op and body).
//
// While the turn-on runs: a page writer saves a note every 3 ms (through the
// engine once one is installed, as the window does), a reader reads the
// notebook every millisecond and a prober takes the writer lock every
// millisecond and lets it go at once. Printed: the turn-on's time, the
// longest the prober waited for the writer (the longest anyone else held
// it), the longest page-write and read wait, and the peak resident size
// above the notebook's working set (VmHWM reset once the notes are written).
// Beside it, on the same notebook: portable::export_notebook, and
// portable::apply of its notes into a notebook without sync. The turn-on's
// own steps are timed through its named points (listed to a file, nothing
// stopped or failed): when each was first passed, the resident size then,
// and when each hold of a second or more began.
//
// With `rejoin` the notebook was shared before (it synced under another
// device id, its sync tables were thrown away and the shared-before mark
// stays) and turns on as a device whose keys already open the account's
// keyset: the joiner's fold, whose stash is replayed into the account and
// pushed.
//
//   bench_sync_turn_on [notes=10000] [rejoin]
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <quorvane_storage/repository.hpp>
#include <quorvane_storage/setup.hpp>
#include <quorvane_storage/write.hpp>
#include <quorvane_sync/backup/shared_before.hpp>
#include <quorvane_sync/backup/sync_identity.hpp>
#include <quorvane_sync/crypto/keyset.hpp>

#include "quorvane_support/faults.hpp"

#include "auth/auth_state.hpp"
#include "auth/key_slots.hpp"
#include "auth/keyring.hpp"
#include "auth/tests/fake_api_clock.hpp"
#include "auth_routes.hpp"
#include "bench_run.hpp"
#include "note_texts.hpp"
#include "portable/apply.hpp"
#include "portable/export_notebook.hpp"
#include "relay_routes.hpp"
#include "resident_peak.hpp"
#include "service_apart.hpp"
#include "service_fake.hpp"
#include "shell/headless/headless_platform.hpp"
#include "state/identity_installer.hpp"
#include "sync/candidate.hpp"
#include "state/notebook_state.hpp"
#include "sync/consent.hpp"
#include "sync_client/sync_state.hpp"
#include "sync_client/turning_on/enable.hpp"
#include "test_support/temp_folder.hpp"

namespace {

using quorvane::bench::Peak;
using quorvane::bench::status_mib;

using namespace quorvane::bench::names;
using quorvane::bench::give_up;
using quorvane::bench::seconds_since;
using quorvane::bench::keep_longest;

using quorvane_storage::domain::Timestamp;
using quorvane_storage::domain::Uuid;

constexpr const char* kTurnOnAccount = "0F8FAD5B-D9CB-469F-A165-70867728950E";
// The rejoining device's id and the one its notebook synced under before.
constexpr const char* kRejoiningDevice = "8D9EA0B1-C2D3-4E4F-9A5B-6C7D8E9FA0B1";
constexpr const char* kEarlierDevice = "5C6D7E8F-9A0B-4C1D-8E2F-3A4B5C6D7E8F";

std::array<std::uint8_t, 32> fixed_bytes(std::uint8_t seed) {
    std::array<std::uint8_t, 32> bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(seed * 5 + i);
    return bytes;
}

// The account's keyset, opening for the rejoining device's key.
void put_rejoin_keyset(testing::ServiceFake& service) {
    const auto account = *auth::AccountId::parse(kTurnOnAccount);
    auto created =
        quorvane_sync::crypto::keyset::Keyset::create(account, *quorvane_sync::Entropy32::make(fixed_bytes(5)));
    created.keyset.add_device_wrap(created.account_key, *auth::DeviceId::parse(kRejoiningDevice),
                                   auth::DeviceKey::of(fixed_bytes(3)));
    auto relay = service.relay().model().account(kTurnOnAccount);
    if (!relay.put_keyset({created.keyset.generation, created.keyset.encode()}, 0)) ::_exit(4);
}

void write_notes(state::NotebookState& notebook, std::size_t n) {
    quorvane::bench::NoteRng rng{1};
    auto written = notebook.with_conn([&](state::Connection& conn) {
        return quorvane_storage::write(conn, [&](state::Connection& inside) -> quorvane_storage::StorageResult<void> {
            for (std::size_t i = 0; i < n; ++i) {
                char id[48];
                std::snprintf(id, sizeof id, "0F8C2A54-3B7E-4D21-9A6C-%012zu", i + 1);
                const Timestamp made(std::chrono::seconds(1'772'000'000 + static_cast<std::int64_t>(i)));
                auto entry = quorvane_storage::repository::Entry::make(*Uuid::parse(id),
                                                                       quorvane::bench::note_text(rng, i), made);
                if (i % 4 != 0) entry.updatedAt = made + std::chrono::hours(1 + static_cast<std::int64_t>(i % 72));
                if (auto up = quorvane_storage::repository::upsert(inside, entry); !up)
                    return quorvane_support::fail(up.error());
            }
            return {};
        });
    });
    if (!written) give_up("write the notes");
}

// The notebook synced under an earlier id and threw its sync tables away:
// shared before, with this device's key and id waiting for the turn-on.
void share_before(state::NotebookState& notebook, auth::AuthState& account) {
    const auto id = *auth::AccountId::parse(kTurnOnAccount);
    if (!auth::store_device_key(account.keychain(), id, auth::DeviceKey::of(fixed_bytes(3))))
        give_up("store the device key");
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

// portable::export_notebook of the notebook and portable::apply of its
// notes into a notebook without sync, each with its own time and peak.
struct References {
    double exported_s = 0, exported_mib = 0, applied_s = 0, applied_mib = 0;
};

References measure_references(state::NotebookState& notebook, const fs::path& dir) {
    References r;
    {
        const Peak peak;
        const auto started = Clock::now();
        if (!quorvane::portable::export_notebook(notebook, dir / "export.quorvane.json", "2026-01-02T00:00:00.000Z"))
            give_up("export");
        r.exported_s = seconds_since(started);
        r.exported_mib = peak.above();
        fs::remove(dir / "export.quorvane.json");
    }
    testing::TempFolder plain_dir;
    quorvane::portable::ImportRecords records;
    notebook.with_reader([&](state::Connection& conn) {
        auto entries = quorvane_storage::repository::all_without_vectors(conn);
        if (!entries) give_up("read the notes");
        records.entries.assign(std::make_move_iterator(entries->begin()), std::make_move_iterator(entries->end()));
    });
    auto plain = quorvane_storage::setup::open((plain_dir.path() / "plain.db").string(),
                                               quorvane_storage::setup::Role::Writer);
    if (!plain) give_up("open a notebook without sync");
    const Peak peak;
    const auto started = Clock::now();
    if (!quorvane::portable::apply(*plain, std::move(records), false, 1'772'000'000'000LL)) give_up("portable::apply");
    r.applied_s = seconds_since(started);
    r.applied_mib = peak.above();
    return r;
}

// Every 20 ms of the turn-on: the time, the named points passed and the peak.
struct Sample {
    double at;
    std::uint64_t points;
    double peak_mib;
};

// The turn-on's own steps, each at the first sample past it, then when each
// hold of a second or more began.
void print_steps(const fs::path& points_log, const std::vector<Sample>& samples, double working_set,
                 const std::vector<std::pair<double, double>>& second_holds) {
    const auto at_sample = [&](std::uint64_t n) {
        return std::find_if(samples.begin(), samples.end(), [&](const Sample& s) { return s.points >= n; });
    };
    std::ifstream listed(points_log);
    std::string line;
    // A slice's point passes once a slice: its first and last passing.
    std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> slices;
    while (std::getline(listed, line)) {
        const auto space = line.find(' ');
        if (space == std::string::npos) continue;
        const std::string site = line.substr(space + 1);
        const std::uint64_t n = std::strtoull(line.c_str(), nullptr, 10);
        if (site.find(".slice") != std::string::npos) {
            auto [held, fresh] = slices.try_emplace(site, n, n);
            if (!fresh) held->second.second = n;
            continue;
        }
        if (site.rfind("turn_on.", 0) != 0 && site.rfind("finish.", 0) != 0) continue;
        const auto past = at_sample(n);
        if (past == samples.end()) continue;
        std::printf("  step %-28s at %8.3f s  peak so far +%.1f MiB\n", site.c_str(), past->at,
                    past->peak_mib - working_set);
    }
    for (const auto& [site, span] : slices) {
        const auto first = at_sample(span.first);
        const auto last = at_sample(span.second);
        if (first == samples.end() || last == samples.end()) continue;
        std::printf("  slices %-26s from %8.3f s to %8.3f s\n", site.c_str(), first->at, last->at);
    }
    for (const auto& [began, lasted] : second_holds) std::printf("  hold of %.3f s began at %.3f s\n", lasted, began);
}

// A reader reads the notebook every millisecond until `running` ends.
void read_meanwhile(state::NotebookState& notebook, const std::atomic<bool>& running,
                    std::atomic<std::int64_t>& longest_us) {
    while (running.load()) {
        const auto since = Clock::now();
        notebook.with_reader([](state::Connection& c) { return quorvane_storage::repository::count(c).has_value(); });
        keep_longest(longest_us, since);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// A page writer saves a note every 3 ms (through the engine once one is
// installed, as the window does) until `running` ends.
void write_meanwhile(state::NotebookState& notebook, const std::atomic<bool>& running,
                     std::atomic<std::uint64_t>& writes, std::atomic<std::uint64_t>& refused,
                     std::atomic<std::int64_t>& longest_us) {
    std::size_t i = 0;
    const Timestamp at(std::chrono::seconds(1'780'000'000));
    while (running.load()) {
        const auto since = Clock::now();
        auto in_flight = notebook.write_if_open();
        if (!in_flight) {
            ++refused;
        } else {
            char id[48];
            std::snprintf(id, sizeof id, "2B0E4C76-5D9A-4E32-8B7D-%012zu", ++i);
            const auto entry = quorvane_storage::repository::Entry::make(*Uuid::parse(id), "typed meanwhile", at);
            notebook.write_one_way([&](quorvane::sync::EngineSlot& slot, state::Connection& conn) {
                if (!slot) return quorvane_storage::repository::upsert(conn, entry).has_value();
                return static_cast<bool>(quorvane_storage::write(
                    conn, [&](state::Connection& inside) { return slot->save_entry(inside, entry, at); },
                    [](quorvane_storage::StorageError e) { return quorvane::sync::SyncError{false, e.to_string()}; }));
            });
            ++writes;
        }
        keep_longest(longest_us, since);
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
}

}  // namespace

int main(int argc, char** argv) {
    quorvane::bench::name_run("bench_sync_turn_on");
    const std::size_t notes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 10'000;
    const bool rejoin = argc > 2 && std::strcmp(argv[2], "rejoin") == 0;
    // Forks before any thread starts: the child serves until it is stopped.
    quorvane::bench::ServedApart served = quorvane::bench::serve_apart(
        kTurnOnAccount, rejoin ? quorvane::bench::PrepareFake(put_rejoin_keyset) : quorvane::bench::PrepareFake{});

    testing::TempFolder dir;
    quorvane::shell::headless::HeadlessPlatform platform;
    auth::testing::FakeApiClock clock;
    auth::Budgets budgets;
    auto opened = state::NotebookState::open(dir.path() / "quorvane.db");
    if (!opened) give_up("open: " + opened.error().display());
    std::shared_ptr<state::NotebookState> notebook = std::move(*opened);
    auth::AuthSources sources{auth::AuthApi(auth::Endpoint{served.base, "linux"}, clock.clock(), budgets),
                              std::make_unique<auth::Keyring>(auth::Keyring::for_api_base(platform, served.base)),
                              auth::Owed::beside(dir.path() / "quorvane.db")};
    auto account = std::make_shared<auth::AuthState>(std::move(sources));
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
    auto sync = std::make_shared<sync_client::SyncState>();
    sync->launch_memory().note_consent(std::string(kTurnOnAccount));
    write_notes(*notebook, notes);
    if (rejoin) share_before(*notebook, *account);

    const References references = measure_references(*notebook, dir.path());

    std::atomic<bool> running{true};
    std::atomic<std::uint64_t> writes{0}, refused{0};
    std::atomic<std::int64_t> longest_read_us{0}, longest_write_us{0}, longest_hold_us{0};
    std::vector<double> long_holds;  // the prober's waits of 100 ms or more
    std::vector<std::pair<double, double>> second_holds;  // (began, lasted) of 1 s or more
    Clock::time_point turn_on_began = Clock::now();
    std::thread prober([&] {
        while (running.load()) {
            const auto since = Clock::now();
            notebook->with_conn([](state::Connection&) { return true; });
            keep_longest(longest_hold_us, since);
            if (const double waited = seconds_since(since); waited >= 0.1) long_holds.push_back(waited);
            if (const double waited = seconds_since(since); waited >= 1.0)
                second_holds.emplace_back(std::chrono::duration<double>(since - turn_on_began).count(), waited);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    std::vector<Sample> samples;
    std::thread sampler([&] {
        while (running.load()) {
            samples.push_back(Sample{seconds_since(turn_on_began), quorvane_support::faults::passed(),
                                     status_mib("VmHWM:")});
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    std::thread reader([&] { read_meanwhile(*notebook, running, longest_read_us); });
    std::thread writer([&] { write_meanwhile(*notebook, running, writes, refused, longest_write_us); });

    const fs::path points_log = dir.path() / "points.log";
    quorvane_support::faults::Plan listing;
    listing.log = points_log.string();
    quorvane_support::faults::arm(listing);
    const Peak peak;
    const double working_set = peak.before;
    const auto started = Clock::now();
    turn_on_began = started;
    const auto turned = sync_client::enable_with(sync_client::States{notebook, sync, account}, served.base);
    const double took = seconds_since(started);
    const double turned_mib = peak.above();
    running.store(false);
    prober.join();
    reader.join();
    writer.join();
    sampler.join();
    quorvane_support::faults::disarm();
    if (!turned) give_up("turning sync on: " + turned.error().display());
    const char* expected = rejoin ? "rejoined" : "first";
    if (turned->outcome != expected) give_up("turning sync on answered " + turned->outcome);
    const bool stash_left = fs::exists(dir.path() / "sync-join" / "join-stash.json");

    served.stop();

    const auto s_of = [](const std::atomic<std::int64_t>& us) { return static_cast<double>(us.load()) / 1e6; };
    std::sort(long_holds.begin(), long_holds.end(), std::greater<>());
    const auto of_a_second = std::count_if(long_holds.begin(), long_holds.end(), [](double w) { return w >= 1.0; });
    std::printf("turning sync on: %zu notes, %s (notebook working set %.0f MiB)\n", notes,
                rejoin ? "a device shared before rejoining" : "the first device", working_set);
    std::printf("  enable_with                     %8.3f s  peak +%.1f MiB\n", took, turned_mib);
    std::printf("  longest writer hold (prober)    %8.3f s  (%zu of 100 ms or more, %ld of 1 s or more)\n",
                s_of(longest_hold_us), long_holds.size(), static_cast<long>(of_a_second));
    std::printf("  longest page write waited       %8.3f s  (%llu page writes, %llu refused)\n", s_of(longest_write_us),
                static_cast<unsigned long long>(writes.load()), static_cast<unsigned long long>(refused.load()));
    std::printf("  longest read waited             %8.3f s\n", s_of(longest_read_us));
    std::printf("  stash left behind               %8s\n", stash_left ? "yes" : "no");
    print_steps(points_log, samples, working_set, second_holds);
    std::printf("portable::export_notebook         %8.3f s  peak +%.1f MiB\n", references.exported_s, references.exported_mib);
    std::printf("portable::apply without sync      %8.3f s  peak +%.1f MiB\n", references.applied_s, references.applied_mib);
    return 0;
}
