// Sync latency between two devices of one account in one process: each the
// application's own set-up on the headless platform (its drive loop and
// live stream running) against the service fake on loopback, sync
// installed through the libraries as a finished turn-on leaves it. A note is
// saved on A through "entry_upsert" and "data_changed", as the page does;
// the time is taken until B's notebook holds it ("entry_show" on B after
// each "data:changed" B hears: the relay rings B's live stream on A's push).
// p50 and p99 over the saves, beside one bare pass of B ("sync_now" with
// nothing to bring; the median of 20 and the slowest) in the same run.
// Target: p99 under 2 s. The machine's load average is printed with the
// figures.
//
//   bench_sync_latency [saves=200]
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/headless.hpp"
#include "auth/auth_state.hpp"
#include "auth_routes.hpp"
#include "dispatch/dispatcher.hpp"
#include "notebook_install.hpp"
#include "service_fake.hpp"
#include "sync_client/hub/sync_state.hpp"
#include "test_support/temp_folder.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
namespace dispatch = quorvane::dispatch;
namespace testing = quorvane::testing;

[[noreturn]] void give_up(const std::string& why) {
    std::fprintf(stderr, "bench_sync_latency: %s\n", why.c_str());
    std::fflush(stderr);
    std::_Exit(1);
}

// The events a device's windows would hear; "data:changed" is counted.
class CountingSink final : public dispatch::EventSink {
public:
    void deliver(std::string_view event, const dispatch::EventTarget&, std::string) override {
        if (event != "data:changed") return;
        std::lock_guard hold(mutex_);
        ++changed_;
        wake_.notify_all();
    }
    std::uint64_t changed() {
        std::lock_guard hold(mutex_);
        return changed_;
    }
    void wait_beyond(std::uint64_t seen, std::chrono::milliseconds limit) {
        std::unique_lock hold(mutex_);
        wake_.wait_for(hold, limit, [&] { return changed_ > seen; });
    }

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    std::uint64_t changed_ = 0;
};

struct Device {
    std::filesystem::path data;
    dispatch::StateRegistry states;
    CountingSink events;
    dispatch::Dispatcher dispatcher{dispatch::Services{states, events}};

    nlohmann::json call(const std::string& command, const nlohmann::json& args = nlohmann::json::object()) {
        auto promise = std::make_shared<std::promise<dispatch::Reply>>();
        auto reply = promise->get_future();
        dispatch::guarded(dispatcher, dispatch::Call{command, dispatch::Payload::json(args.dump()), "main",
                                                     dispatch::Responder([promise](dispatch::Reply r) {
                                                         promise->set_value(std::move(r));
                                                     })});
        if (reply.wait_for(60s) != std::future_status::ready) give_up(command + " was never answered");
        const auto got = reply.get();
        if (!got.ok) give_up(command + " failed: " + got.json);
        return nlohmann::json::parse(got.json);
    }
};

void bring_up(Device& device, const std::string& base, const quorvane_sync::AccountId& account,
              const quorvane_sync::AccountKey& key) {
    if (auto ready = quorvane::app::set_up_headless(device.data, device.states, device.events, device.dispatcher,
                                                    {"quorvane"}, base);
        !ready)
        give_up("set-up: " + ready.error());
    auto auth = device.states.get<quorvane::auth::AuthState>();
    auto sync = device.states.get<quorvane::sync_client::SyncState>();
    if (!auth || !sync) give_up("no account or sync state");
    // Signed in with no device key: the fake then asks for no proof.
    const quorvane::auth::Proof proof{quorvane::auth::Proof::Identity{"google", "bench-token", std::nullopt}};
    auto outcome = auth->api().login("google", "bench-token", std::nullopt, false, false,
                                     quorvane::auth::DeviceBlock{"Bench", "linux", "desktop", std::nullopt});
    if (!outcome) give_up("sign-in refused");
    if (auto routed = auth->route(*outcome, proof); !routed) give_up("sign-in: " + routed.error().display());
    // The key a turn-on leaves in the slot, held for the account.
    sync->keys().adopt_account(account, key);
    sync->nudge();
}

std::string note_id(int n) {
    char text[40];
    std::snprintf(text, sizeof text, "6E3A1C52-0B7D-4F19-A2C4-%012d", n);
    return text;
}

// Saves a note on A and answers the time until B shows it.
double travel_ms(Device& a, Device& b, int n) {
    const std::string id = note_id(n);
    const std::string text = "latency note " + std::to_string(n);
    const auto start = Clock::now();
    a.call("entry_upsert", {{"entry",
                             {{"id", id},
                              {"text", text},
                              {"createdAt", "2026-12-17T09:00:00.000Z"},
                              {"updatedAt", "2026-12-17T09:00:00.000Z"}}}});
    a.call("data_changed");
    const auto limit = start + 120s;
    for (;;) {
        const std::uint64_t seen = b.events.changed();
        const auto shown = b.call("entry_show", {{"id", id}});
        if (shown.is_object() && shown.value("text", std::string()) == text)
            return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (Clock::now() > limit) give_up("note " + std::to_string(n) + " never reached B");
        b.events.wait_beyond(seen, 1s);
    }
}

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    const std::size_t at = std::min(values.size() - 1, static_cast<std::size_t>(p * static_cast<double>(values.size())));
    return values[at];
}

std::string load_average() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

}  // namespace

int main(int argc, char** argv) {
    const int saves = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    testing::TempFolder dir;
    testing::ServiceFake service;
    if (!service.listening()) give_up("the service fake does not listen");

    std::array<std::uint8_t, 32> bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 37 + 11);
    const auto account = quorvane_sync::AccountId::parse(testing::kFakeAccount);
    const auto key = quorvane_sync::AccountKey::from_bytes(bytes);
    if (!account || !key) give_up("bad account or key");

    auto a = std::make_unique<Device>();
    auto b = std::make_unique<Device>();
    a->data = dir.path() / "a";
    b->data = dir.path() / "b";
    const char* ids[] = {"D0000000-0000-4000-8000-00000000000A", "D0000000-0000-4000-8000-00000000000B"};
    for (int d = 0; d < 2; ++d) {
        Device& device = d ? *b : *a;
        const std::string label = d ? "Bench B" : "Bench A";
        if (auto failed = testing::install_notebook_sync(device.data / "quorvane.db", service.base(),
                                                         {testing::kFakeAccount, ids[d], bytes}, label);
            !failed.empty())
            give_up(failed);
    }
    bring_up(*a, service.base(), *account, *key);
    bring_up(*b, service.base(), *account, *key);

    // Both devices' first passes, and their live streams, before timing.
    const double first = travel_ms(*a, *b, 0);
    std::vector<double> bare;
    for (int i = 0; i < 20; ++i) {
        const auto start = Clock::now();
        b->call("sync_now");
        bare.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::vector<double> travel;
    for (int n = 1; n <= saves; ++n) travel.push_back(travel_ms(*a, *b, n));

    std::printf("saves %d: A to B p50 %.1f ms, p99 %.1f ms, slowest %.1f ms (first note, with both first passes: "
                "%.1f ms)\n",
                saves, percentile(travel, 0.50), percentile(travel, 0.99), percentile(travel, 1.0), first);
    std::printf("bare pass of B (sync_now, nothing to bring): first %.1f ms, median of 20 %.1f ms, slowest %.1f ms\n",
                bare.front(), percentile(bare, 0.5), percentile(bare, 1.0));
    std::printf("target p99 under 2000 ms: %s; load average %s\n", percentile(travel, 0.99) < 2000 ? "met" : "MISSED",
                load_average().c_str());
    std::fflush(stdout);
    // The devices' threads never end; nothing is torn down under them.
    std::_Exit(0);
}
