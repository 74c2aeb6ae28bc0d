// Saves while the relay trickles: two devices, each the account's first
// (sync turned on in the application's own way for a small notebook), each
// against a service fake of its own in a child process. One fake answers
// every pull a space at a time, 1 ms apart, and never finishes (the client
// gives up after its own time limit and the pass fails offline); the other
// answers at once (the control). On each device in turn the application's
// checked drive cycle (`sync_client::drive_checked`, as the drive loop runs
// it) runs pass after pass, with no back-off, for the same seconds, while a
// page writer saves a note every 50 ms through the engine, as the window
// does. Printed for each: the passes run, the saves made, and their longest,
// p95 and median wait, from asking to the answer.
//
//   bench_sync_trickle [seconds=40]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <quorvane_storage/repository.hpp>
#include <quorvane_storage/write.hpp>

#include "bench_run.hpp"
#include "relay_routes.hpp"
#include "service_fake.hpp"
#include "sync_client/drive/cycle.hpp"
#include "sync_client/hub/sync_state.hpp"
#include "sync_client/turning_on/enable.hpp"
#include "turn_on_device.hpp"

namespace {

using namespace quorvane::bench::names;
using quorvane::bench::give_up;
using quorvane::bench::seconds_since;
using quorvane_storage::domain::Timestamp;
using quorvane_storage::domain::Uuid;

using quorvane::bench::TurnOnDevice;

// Sync turned on as the account's first device.
void turn_on(TurnOnDevice& device, const std::string& base) {
    const auto turned = sync_client::enable_with(device.three(), base);
    if (!turned) give_up("turning sync on: " + turned.error().display());
    if (turned->outcome != "first") give_up("turning sync on answered " + turned->outcome);
}

struct Saves {
    std::vector<double> waits;  // seconds, in order
    std::uint32_t passes = 0, failed = 0;
};

// Saves a note every 50 ms for `seconds` while passes run back to back.
Saves run(TurnOnDevice& device, const std::string& base, double seconds, const char* ids) {
    const sync_client::States three = device.three();
    std::atomic<bool> running{true};
    Saves saves;
    std::thread passes([&] {
        while (running.load()) {
            ++saves.passes;
            if (!sync_client::drive_checked(three, base)) ++saves.failed;
        }
    });
    const Timestamp at(std::chrono::seconds(1'780'000'000));
    const auto began = Clock::now();
    for (std::size_t i = 1; seconds_since(began) < seconds; ++i) {
        char id[48];
        std::snprintf(id, sizeof id, "%s%012zu", ids, i);
        const auto entry = quorvane_storage::repository::Entry::make(*Uuid::parse(id), "typed meanwhile", at);
        const auto asked = Clock::now();
        const bool saved = device.notebook->write_one_way([&](quorvane::sync::EngineSlot& slot, state::Connection& conn) {
            if (!slot) return quorvane_storage::repository::upsert(conn, entry).has_value();
            return static_cast<bool>(quorvane_storage::write(
                conn,
                [&](state::Connection& inside) {
                    return quorvane::sync::NotebookEngine(*slot).save_entry(inside, entry, at);
                },
                [](quorvane_storage::StorageError e) {
                    return quorvane::sync::SyncFailure{false, e.to_string()};
                }));
        });
        if (!saved) give_up("a save was refused");
        saves.waits.push_back(seconds_since(asked));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    running.store(false);
    passes.join();
    return saves;
}

double quantile(std::vector<double> values, double q) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(q * static_cast<double>(values.size())))];
}

void print(const char* what, const Saves& saves) {
    const double longest = saves.waits.empty() ? 0 : *std::max_element(saves.waits.begin(), saves.waits.end());
    std::printf("  %-28s %5zu saves  longest %8.3f s  p95 %8.3f s  median %8.3f s  (%u passes, %u failed)\n", what,
                saves.waits.size(), longest, quantile(saves.waits, 0.95), quantile(saves.waits, 0.5), saves.passes,
                saves.failed);
}

}  // namespace

int main(int argc, char** argv) {
    quorvane::bench::name_run("bench_sync_trickle");
    const double seconds = argc > 1 ? std::strtod(argv[1], nullptr) : 40.0;
    // Both fakes start before any thread does.
    using quorvane::bench::kTurnOnAccount;
    quorvane::bench::ServedApart control = quorvane::bench::serve_apart(kTurnOnAccount);
    quorvane::bench::ServedApart slow = quorvane::bench::serve_apart(kTurnOnAccount, [](testing::ServiceFake& fake) {
        fake.relay().fault(testing::RelayRoute::Pull,
                           testing::RelayFault::of(testing::RelayFault::Kind::Trickle).every_call());
    });
    TurnOnDevice quick_device(control), slow_device(slow);
    turn_on(quick_device, control.base);
    turn_on(slow_device, slow.base);

    const Saves quick = run(quick_device, control.base, seconds, "7D4C1B0A-9E8F-4A6B-8C5D-");
    const Saves trickled = run(slow_device, slow.base, seconds, "8E5D2C1B-0A9F-4B7C-9D6E-");
    std::printf("saves every 50 ms for %.0f s while drive passes run back to back\n", seconds);
    print("control (answers at once)", quick);
    print("every pull trickling", trickled);
    std::fflush(stdout);
    // The later child holds the earlier one's keep-alive too: it goes first.
    slow.stop();
    control.stop();
    return 0;
}
