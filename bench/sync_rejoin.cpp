// A device shared before coming back to its account, in the application's
// own way, on a notebook of N notes (the turn-on benches' notes), against
// the service fake in a child process:
//
//   held     the account already holds the notes: another device turned
//            sync on with them first and pushed them, then wrapped the
//            account key for the rejoining device. The rejoining device
//            turns on (`sync_client::enable_with`, the joiner's fold, whose
//            first drive pulls and applies what the account holds), then the
//            drive cycle runs pass after pass until one is caught up with
//            nothing waiting.
//   crashed  the rejoin stopped dead right after its engine went in: the
//            account holds only its keyset, the account key is in the
//            keychain, the join stash is written beside the notebook and the
//            new identity installed, the device not yet registered. The next
//            launch's repair runs, then the drive cycle pass after pass; its
//            first pass folds the stash left behind
//            (`join_path::fold_pending`).
//
// While the measured steps run, the page writer, reader and prober of
// writer_watch.hpp run beside them. Printed: each step's time, the peak
// resident size above where the steps began (VmHWM reset), the longest
// writer hold, page-write wait (its lock wait and own save apart) and read
// wait, each with the step it fell in (0 the turn-on, then the passes) and
// the named points passed then, and whether a stash was left. The passes
// stop, unsettled, once eight of them have failed.
//
//   bench_sync_rejoin [notes=10000] [held|crashed]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include <quorvane_sync/pairing/handover.hpp>

#include "quorvane_support/faults.hpp"

#include "bench_run.hpp"
#include "drive_to_rest.hpp"
#include "dto/convert.hpp"
#include "resident_peak.hpp"
#include "service_apart.hpp"
#include "state/identity_installer.hpp"
#include "state/notebook_state.hpp"
#include "sync/join_stash.hpp"
#include "sync_client/drive/cycle.hpp"
#include "sync_client/hub/join_path.hpp"
#include "sync_client/relay/relay_http.hpp"
#include "sync_client/hub/sync_state.hpp"
#include "sync_client/turning_on/enable.hpp"
#include "turn_on_device.hpp"
#include "writer_watch.hpp"

namespace {

using namespace quorvane::bench::names;
using quorvane::bench::Driven;
using quorvane::bench::drive_to_rest;
using quorvane::bench::give_up;
using quorvane::bench::kRejoiningDevice;
using quorvane::bench::kTurnOnAccount;
using quorvane::bench::seconds_since;
using quorvane::bench::TurnOnDevice;

constexpr std::uint32_t kMostFailures = 8;  // a fold that fails is tried again by the next pass, this often

const auth::AccountId& the_account() {
    static const auth::AccountId id = *auth::AccountId::parse(kTurnOnAccount);
    return id;
}

// Another device turns sync on first with the same notes and wraps the
// account key for the rejoining device; it is gone before the rejoin.
void pushed_by_another(const quorvane::bench::ServedApart& served, std::size_t notes) {
    TurnOnDevice other(served);
    quorvane::bench::write_notes(*other.notebook, notes);
    const auto started = Clock::now();
    const auto turned = sync_client::enable_with(other.three(), served.base);
    if (!turned || turned->outcome != "first") give_up("turning sync on for the other device");
    std::printf("  the other device's turn-on      %8.3f s\n", seconds_since(started));
    auto key = auth::load_account_key(other.account->keychain(), the_account());
    if (!key || !*key) give_up("the other device's account key");
    auto client = sync_client::relay::client_with_margin(*other.account, served.base, 0);
    if (!client) give_up("a relay client");
    if (!quorvane_sync::pairing::publish_wrap(*client, **key, *auth::DeviceId::parse(kRejoiningDevice),
                                              quorvane::bench::rejoining_key()))
        give_up("wrap the account key for the rejoining device");
}

// The notebook as the rejoin's landing leaves it when the process stops
// right after the engine went in: the rows stashed on the reader, the new
// identity installed; then a new launch's sync state and repair.
void crashed_after_install(TurnOnDevice& device) {
    const auto account_key = quorvane::bench::rejoin_keyset().account_key;
    if (!auth::store_account_key(device.account->keychain(), the_account(), account_key))
        give_up("store the account key");
    const auto now = quorvane_storage::domain::to_timestamp(std::chrono::system_clock::now());
    state::NotebookState& notebook = *device.notebook;
    const auto stash = quorvane::sync::join_stash::JoinStash::beside(notebook.path());
    if (auto saved = sync_client::join_path::stash_rows(notebook, stash, now); !saved)
        give_up("stash the rows: " + saved.error().display());
    state::IdentityInstaller installer(kRejoiningDevice);
    if (!notebook.with_engine_slot([&](quorvane::sync::EngineSlot& slot, state::Connection& writer) {
            return notebook.install_on_slot(slot, writer, installer);
        }))
        give_up("install the rejoining identity");
    device.sync = std::make_shared<sync_client::SyncState>();
    device.sync->launch_memory().note_consent(std::string(kTurnOnAccount));
    sync_client::join_path::repair_at_launch(notebook);
    if (!stash.is_pending()) give_up("the launch's repair dropped the stash");
}

}  // namespace

int main(int argc, char** argv) {
    quorvane::bench::name_run("bench_sync_rejoin");
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each line as it is known: a long run may be stopped
    const std::size_t notes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 10'000;
    const bool crashed = argc > 2 && std::strcmp(argv[2], "crashed") == 0;
    // Forks before any thread starts: the child serves until it is stopped.
    quorvane::bench::ServedApart served = quorvane::bench::serve_apart(
        kTurnOnAccount, crashed ? quorvane::bench::PrepareFake(quorvane::bench::put_rejoin_keyset)
                                : quorvane::bench::PrepareFake{});
    std::printf("rejoining: %zu notes, %s\n", notes,
                crashed ? "the stash a crash left after the engine went in, folded by the drive"
                        : "into an account that already holds them");
    if (!crashed) pushed_by_another(served, notes);

    TurnOnDevice device(served);
    quorvane::bench::write_notes(*device.notebook, notes);
    quorvane::bench::share_before(device);
    if (crashed) crashed_after_install(device);

    quorvane::bench::WriterWatch watch;
    const fs::path points_log = device.dir.path() / "points.log";
    quorvane_support::faults::Plan listing;
    listing.log = points_log.string();
    quorvane::bench::Beside beside(*device.notebook, watch, "4E6A8C0D-2B1F-4D3A-9E5C-");
    quorvane_support::faults::arm(listing);
    const quorvane::bench::Peak peak;
    const auto started = Clock::now();
    watch.began.store(started);
    double turned_s = 0;
    if (!crashed) {
        const auto turned = sync_client::enable_with(device.three(), served.base);
        if (!turned) give_up("turning sync on: " + turned.error().display());
        if (turned->outcome != "rejoined") give_up("turning sync on answered " + turned->outcome);
        turned_s = seconds_since(started);
        const sync_client::Runtime status = device.sync->runtime();
        std::printf("  the turn-on answered %s, health %s%s%s; its stash %s\n", turned->outcome.c_str(),
                    status.health.c_str(), status.detail ? ": " : "", status.detail ? status.detail->c_str() : "",
                    quorvane::sync::join_stash::JoinStash::beside(device.notebook->path()).waits() ? "waits"
                                                                                                   : "folded");
    }
    const Driven driven = drive_to_rest(device.three(), served.base, watch, kMostFailures);
    const double took = seconds_since(started);
    const double peak_mib = peak.above();
    beside.stop();
    quorvane_support::faults::disarm();
    const bool stash_left = quorvane::sync::join_stash::JoinStash::beside(device.notebook->path()).waits();
    served.stop();

    std::printf("  all of it                       %8.3f s  peak +%.1f MiB (above %.0f MiB)\n", took, peak_mib,
                peak.before);
    if (!crashed) std::printf("  enable_with                     %8.3f s\n", turned_s);
    std::printf("  passes %-24s %8.3f s  (%u passes, %u failed; the first %.3f s)\n",
                driven.failed >= kMostFailures ? "(stopped, never at rest)" : "to rest", driven.seconds, driven.passes,
                driven.failed, driven.first_s);
    quorvane::bench::print_watch(watch, quorvane::bench::PointsLog(points_log), "step");
    std::printf("  stash left behind               %8s\n", stash_left ? "yes" : "no");
    return 0;
}
