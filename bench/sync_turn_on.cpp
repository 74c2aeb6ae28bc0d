// Turning sync on in the application's own way on a notebook of N notes (the
// sync benches' mixed texts, 300 B to 50 KB, three in four changed after they
// were made): `sync_client::enable_with` as the account's first device, so
// the rows are stashed beside the notebook, the engine installed, the stash
// seeded in slices and pushed, and the account compacted, against the
// service fake on loopback.
//
// The service fake runs in a child process of its own, so the peak measured
// here is the device's alone (the fake keeps every pushed op and body). It
// shares the bench's cores unless QV_BENCH_FAKE_CPUS names cores of its own
// (service_apart.hpp), as a relay on another machine would have.
//
// While the turn-on runs: a page writer saves a note every 3 ms (through the
// engine once one is installed, as the window does), a reader reads the
// feed's first page after each page save, as a window reads again what it
// draws after each change, and a prober takes the writer lock every
// millisecond and lets it go at once (writer_watch.hpp). The fake keeps no
// request bodies and no journal beside its log, which holds every pushed
// body. With QV_BENCH_EARLIER_FORM=1 the bench runs as it did before: the
// reader counts every note every millisecond and the fake keeps every body
// three times, which took seconds of the device's two cores at 100,000
// notes. Printed: the
// turn-on's time, the longest the prober waited for the writer (the longest
// anyone else held it) and how much of it a page save's own save held, the
// longest page-write wait split into its wait for the writer lock and its
// own save, the longest read wait, each with the named points passed then,
// and the peak resident size above the notebook's working set (VmHWM reset
// once the notes are written).
// Beside it, on the same notebook: portable::export_notebook, and
// portable::apply of its notes into a notebook without sync. The turn-on's
// own steps are timed through its named points (listed to a file, nothing
// stopped or failed): when each was first passed and the resident size then.
//
// With `rejoin` the notebook was shared before (it synced under another
// device id, its sync tables were thrown away and the shared-before mark
// stays) and turns on as a device whose keys already open the account's
// keyset: the joiner's fold, whose stash is replayed into the account and
// pushed.
//
//   bench_sync_turn_on [notes=10000] [rejoin]
#include <algorithm>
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

#include <quorvane_storage/repository.hpp>
#include <quorvane_storage/setup.hpp>

#include "quorvane_support/faults.hpp"

#include "bench_run.hpp"
#include "portable/apply.hpp"
#include "portable/export_notebook.hpp"
#include "resident_peak.hpp"
#include "service_apart.hpp"
#include "state/notebook_state.hpp"
#include "sync_client/hub/sync_state.hpp"
#include "sync_client/turning_on/enable.hpp"
#include "test_support/temp_folder.hpp"
#include "turn_on_device.hpp"
#include "writer_watch.hpp"

namespace {

using quorvane::bench::Peak;
using quorvane::bench::status_mib;

using namespace quorvane::bench::names;
using quorvane::bench::give_up;
using quorvane::bench::seconds_since;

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

// The turn-on's own steps, each at the first sample past it.
void print_steps(const fs::path& points_log, const std::vector<Sample>& samples, double working_set) {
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
}

}  // namespace

int main(int argc, char** argv) {
    quorvane::bench::name_run("bench_sync_turn_on");
    const std::size_t notes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 10'000;
    const bool rejoin = argc > 2 && std::strcmp(argv[2], "rejoin") == 0;
    const char* earlier_form = std::getenv("QV_BENCH_EARLIER_FORM");
    const bool earlier = earlier_form != nullptr && std::strcmp(earlier_form, "1") == 0;
    // Forks before any thread starts: the child serves until it is stopped.
    quorvane::bench::ServedApart served = quorvane::bench::serve_apart(
        quorvane::bench::kTurnOnAccount, [rejoin, earlier](quorvane::testing::ServiceFake& service) {
            if (!earlier) {
                service.forget_request_bodies();
                service.relay().model().stop_journal();
            }
            if (rejoin) quorvane::bench::put_rejoin_keyset(service);
        });

    quorvane::bench::TurnOnDevice device(served);
    const fs::path& dir = device.dir.path();
    std::shared_ptr<state::NotebookState> notebook = device.notebook;
    quorvane::bench::write_notes(*notebook, notes);
    if (rejoin) quorvane::bench::share_before(device);

    const References references = measure_references(*notebook, dir);

    quorvane::bench::WriterWatch watch;
    std::vector<Sample> samples;
    std::thread sampler([&] {
        while (watch.running.load()) {
            samples.push_back(Sample{seconds_since(watch.began.load()), quorvane_support::faults::passed(),
                                     status_mib("VmHWM:")});
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    quorvane::bench::Beside beside(*notebook, watch, "2B0E4C76-5D9A-4E32-8B7D-",
                                   earlier ? quorvane::bench::Reading::CountAll : quorvane::bench::Reading::FeedPage);

    const fs::path points_log = dir / "points.log";
    quorvane_support::faults::Plan listing;
    listing.log = points_log.string();
    quorvane_support::faults::arm(listing);
    const Peak peak;
    const double working_set = peak.before;
    const auto started = Clock::now();
    watch.began.store(started);
    const auto turned = sync_client::enable_with(device.three(), served.base);
    const double took = seconds_since(started);
    const double turned_mib = peak.above();
    beside.stop();
    sampler.join();
    quorvane_support::faults::disarm();
    if (!turned) give_up("turning sync on: " + turned.error().display());
    const char* expected = rejoin ? "rejoined" : "first";
    if (turned->outcome != expected) give_up("turning sync on answered " + turned->outcome);
    const bool stash_left = fs::exists(dir / "sync-join" / "join-stash.json");

    served.stop();

    std::printf("turning sync on: %zu notes, %s (notebook working set %.0f MiB), %s\n", notes,
                rejoin ? "a device shared before rejoining" : "the first device", working_set,
                earlier ? "the bench's earlier form" : "the reader after each save, the fake's log alone");
    std::printf("  enable_with                     %8.3f s  peak +%.1f MiB\n", took, turned_mib);
    quorvane::bench::print_watch(watch, quorvane::bench::PointsLog(points_log), nullptr);
    std::printf("  stash left behind               %8s\n", stash_left ? "yes" : "no");
    print_steps(points_log, samples, working_set);
    std::printf("portable::export_notebook         %8.3f s  peak +%.1f MiB\n", references.exported_s, references.exported_mib);
    std::printf("portable::apply without sync      %8.3f s  peak +%.1f MiB\n", references.applied_s, references.applied_mib);
    return 0;
}
