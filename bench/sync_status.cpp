// The sync page's status and the heal of writes made while no engine ran.
//
//   - "sync_status" on a synced notebook of 100,000 entries with 1,000 ops
//     waiting in its outbox (sync paused, so the drive loop leaves them
//     there), signed in at the service fake on loopback, through the
//     application's own dispatcher; beside it, in the same run and on the
//     same notebook, "notebook_info". Median, p95 and slowest of 100 calls each,
//     the two interleaved.
//   - "bench_sync_status waiting N": the same beside "notebook_info" right
//     after sync is turned on at N notes of the sync benches' texts (300 B to
//     50 KB) in 20 categories, the whole seeded outbox waiting (nothing
//     pushed), with the peak resident size of one status read above the
//     resident size before it (VmHWM, reset through /proc/self/clear_refs);
//     then the outbox's kept figures are dropped and the same calls timed
//     again, the status counting every waiting row as it did before they
//     were kept (its answer checked to be the same).
//   - the heal of 10,000 entries written while no engine ran (the owed
//     marker stamped), beside seeding the same rows into a notebook of their
//     own (migrate::seed_records_from_store and import_records, one write).
//
// The machine's load average is printed with the figures.
//
//   bench_sync_status [entries=100000] [healed=10000]
//   bench_sync_status waiting [notes=20000]
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/headless.hpp"
#include "auth/auth_state.hpp"
#include "dispatch/dispatcher.hpp"
#include "notebook_install.hpp"
#include "quorvane_storage/categories.hpp"
#include "quorvane_storage/repository.hpp"
#include "quorvane_storage/setup.hpp"
#include "quorvane_storage/write.hpp"
#include "quorvane_sync/account/session.hpp"
#include "quorvane_sync/migrate/migrate.hpp"
#include "quorvane_sync/store/outbox.hpp"
#include "resident_peak.hpp"
#include "service_fake.hpp"
#include "state/identity_installer.hpp"
#include "state/notebook_state.hpp"
#include "sync/direct_writes_owed.hpp"
#include "sync/notebook_engine.hpp"
#include "sync_client/hub/direct_writes.hpp"
#include "sync_client/hub/pause.hpp"
#include "sync_client/hub/sync_state.hpp"
#include "test_support/temp_folder.hpp"

#include "bench_checks.hpp"
#include "bench_run.hpp"
#include "note_texts.hpp"

namespace {

using quorvane::bench::Peak;
using quorvane::bench::status_mib;

using namespace quorvane::bench::names;
using quorvane::bench::give_up;

using namespace std::chrono_literals;
namespace dispatch = quorvane::dispatch;
namespace repository = quorvane_storage::repository;
namespace migrate = quorvane_sync::migrate;
using quorvane::bench::id_of;
using quorvane::bench::must;
using quorvane_storage::domain::Timestamp;

const Timestamp kNow{std::chrono::milliseconds{1'783'762'600'000}};

// The run's folder, removed however the run ends: its notebooks are large.
std::filesystem::path& run_folder() {
    static std::filesystem::path folder;
    return folder;
}

void remove_run_folder() {
    std::error_code ignored;
    if (!run_folder().empty()) std::filesystem::remove_all(run_folder(), ignored);
}

double ms_since(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

std::vector<repository::Entry> entries_of(std::size_t n, std::size_t first = 0) {
    std::vector<repository::Entry> out;
    out.reserve(n);
    for (std::size_t i = first; i < first + n; ++i) {
        const Timestamp created = kNow - std::chrono::minutes(2 * (first + n - i));
        auto entry = repository::Entry::make(*quorvane_storage::domain::Uuid::parse(id_of(i)),
                                             "note " + std::to_string(i) + " about the week's plans and errands",
                                             created);
        if (i % 3 == 0) entry.updatedAt = created + std::chrono::minutes(30);
        out.push_back(std::move(entry));
    }
    return out;
}

constexpr std::size_t kCategories = 20;

quorvane_storage::categories::Category category_of(std::size_t c) {
    return {*quorvane_storage::domain::Uuid::parse(id_of(1'000'000 + c)), "Category " + std::to_string(c),
            "c" + std::to_string(c), "#3366cc", ""};
}

// Notes of the sync benches' texts, every one in one of the categories.
std::vector<repository::Entry> long_entries_of(std::size_t n) {
    std::vector<repository::Entry> out = entries_of(n);
    quorvane::bench::NoteRng rng{2028};
    for (std::size_t i = 0; i < n; ++i) {
        out[i].text = quorvane::bench::note_text(rng, i);
        out[i].categoryID = category_of(i % kCategories).id;
    }
    return out;
}

void write_entries(quorvane::state::NotebookState& notebook, const std::vector<repository::Entry>& entries,
                   std::size_t categories = 0) {
    auto written = notebook.with_conn([&](quorvane_storage::Connection& conn) {
        return quorvane_storage::write(conn, [&](quorvane_storage::Connection& inside) -> quorvane_storage::StorageResult<void> {
            for (std::size_t c = 0; c < categories; ++c)
                QV_TRY_VOID(quorvane_storage::categories::upsert_with_order(inside, category_of(c), static_cast<std::int64_t>(c)));
            return repository::upsert_many(inside, entries);
        });
    });
    must(written, "write the entries");
}

std::shared_ptr<quorvane::state::NotebookState> open_notebook(const std::filesystem::path& file) {
    auto opened = quorvane::state::NotebookState::open(file);
    if (!opened) give_up("open " + file.string() + ": " + opened.error().display());
    return std::move(*opened);
}

void install_engine(quorvane::state::NotebookState& notebook, const std::string& device) {
    quorvane::state::IdentityInstaller installer(device);
    must(notebook.with_engine_slot([&](quorvane::sync::EngineSlot& slot, quorvane_storage::Connection& writer) {
        return notebook.install_on_slot(slot, writer, installer);
    }),
         "install sync");
}

// The notebook's rows recorded as ops in one write; answers its time.
double seed(quorvane::state::NotebookState& notebook) {
    const auto start = Clock::now();
    auto seeded = notebook.with_sync_drive([&](quorvane_sync::engine::Engine& engine, quorvane_storage::Connection& conn) {
        const auto seeds = must(migrate::seed_records_from_store(conn, kNow), "seed_records_from_store");
        return must(migrate::import_records(engine, conn, seeds, kNow), "import_records").ops;
    });
    if (!seeded) give_up("no engine to seed through");
    return ms_since(start);
}

// Every op but the last `waiting` taken off the outbox, as pushes would.
void push_all_but(quorvane::state::NotebookState& notebook, std::uint64_t waiting) {
    notebook.with_conn([&](quorvane_storage::Connection& conn) {
        const auto pending =
            must(quorvane_sync::store::outbox::pending(conn, std::numeric_limits<std::uint64_t>::max()), "outbox");
        std::vector<quorvane_sync::Stamp> pushed;
        for (std::size_t i = 0; i + waiting < pending.size(); ++i) pushed.push_back(pending[i].op.stamp());
        // One write for all of them, as a push's acknowledgement is.
        must(quorvane_storage::write(conn,
                                     [&](quorvane_storage::Connection& inside) -> quorvane_storage::StorageResult<void> {
                                         if (!quorvane_sync::store::outbox::ack(inside, pushed)) give_up("ack");
                                         return {};
                                     }),
             "ack the pushed ops");
    });
}

class QuietSink final : public dispatch::EventSink {
public:
    void deliver(std::string_view, const dispatch::EventTarget&, std::string) override {}
};

struct Device {
    std::filesystem::path data;
    dispatch::StateRegistry states;
    QuietSink events;
    dispatch::Dispatcher dispatcher{dispatch::Services{states, events}};

    nlohmann::json call(const std::string& command) {
        auto promise = std::make_shared<std::promise<dispatch::Reply>>();
        auto reply = promise->get_future();
        dispatch::guarded(dispatcher, dispatch::Call{command, dispatch::Payload::json("{}"), "main",
                                                     dispatch::Responder([promise](dispatch::Reply r) {
                                                         promise->set_value(std::move(r));
                                                     })});
        if (reply.wait_for(120s) != std::future_status::ready) give_up(command + " was never answered");
        const auto got = reply.get();
        if (!got.ok) give_up(command + " failed: " + got.json);
        return nlohmann::json::parse(got.json);
    }
};

struct Timings {
    std::vector<double> ms;
    double median() const {
        auto v = ms;
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    }
    double slowest() const { return *std::max_element(ms.begin(), ms.end()); }
    // The nearest-rank 95th percentile.
    double p95() const {
        auto v = ms;
        std::sort(v.begin(), v.end());
        const std::size_t rank = (v.size() * 95 + 99) / 100;
        return v[rank - 1];
    }
};

std::string load_average() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

// What a status run sets up: 1,000 ops left waiting on short notes, or the
// whole seeded outbox on the sync benches' texts; and how many calls of each
// command it times, the two interleaved.
struct StatusCase {
    std::size_t entries = 0;
    bool whole_outbox = false;
    int calls = 100;
};

// The notebook written and seeded; answers the ops left waiting.
std::uint64_t set_up_outbox(quorvane::state::NotebookState& notebook, const StatusCase& run) {
    if (run.whole_outbox) {
        write_entries(notebook, long_entries_of(run.entries), kCategories);
    } else {
        write_entries(notebook, entries_of(run.entries));
    }
    const double seeded = seed(notebook);
    if (!run.whole_outbox) push_all_but(notebook, 1'000);
    std::uint64_t waiting = 0;
    notebook.with_conn([&](quorvane_storage::Connection& conn) {
        waiting = must(quorvane_sync::store::outbox::len(conn), "len");
    });
    std::printf("setting up: %zu entries seeded in %.0f ms, %llu ops left waiting\n", run.entries, seeded,
                static_cast<unsigned long long>(waiting));
    return waiting;
}

void status_beside_info(const std::filesystem::path& root, const StatusCase& run) {
    const std::size_t entries = run.entries;
    testing::ServiceFake service;
    if (!service.listening()) give_up("the service fake does not listen");
    std::array<std::uint8_t, 32> bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 29 + 5);
    auto device = std::make_unique<Device>();
    device->data = root / "status";
    std::uint64_t waiting = 0;
    const auto file = device->data / "quorvane.db";
    if (auto failed = testing::install_notebook_sync(file, service.base(),
                                                     {testing::kFakeAccount, "D0000000-0000-4000-8000-0000000000C1", bytes},
                                                     "Bench status");
        !failed.empty())
        give_up(failed);
    {
        auto notebook = open_notebook(file);
        // The notebook is bound to the account: its writes need the account signed in.
        notebook->session()->set(quorvane_sync::backup::Session::signed_in(
            *quorvane_sync::AccountId::parse(testing::kFakeAccount), "google", std::nullopt));
        waiting = set_up_outbox(*notebook, run);
        notebook->close_at_exit();
    }
    must(quorvane::sync_client::set_paused(file, true), "pause sync");

    if (auto ready = quorvane::app::set_up_headless(device->data, device->states, device->events, device->dispatcher,
                                                    {"quorvane"}, service.base());
        !ready)
        give_up("set-up: " + ready.error());
    auto auth = device->states.get<quorvane::auth::AuthState>();
    auto sync = device->states.get<quorvane::sync_client::SyncState>();
    if (!auth || !sync) give_up("no account or sync state");
    auto outcome = auth->api().login("google", "bench-token", std::nullopt, false, false,
                                     quorvane::auth::DeviceBlock{"Bench", "linux", "desktop", std::nullopt});
    if (!outcome) give_up("sign-in refused");
    const quorvane::auth::Proof proof{quorvane::auth::Proof::Identity{"google", "bench-token", std::nullopt}};
    if (auto routed = auth->route(*outcome, proof); !routed) give_up("sign-in: " + routed.error().display());
    sync->keys().adopt_account(*quorvane_sync::AccountId::parse(testing::kFakeAccount),
                        *quorvane_sync::AccountKey::from_bytes(bytes));

    const auto first = device->call("sync_status");
    if (first.value("outboxPending", std::uint64_t{0}) != waiting)
        give_up("the outbox holds " + first["outboxPending"].dump());
    if (first["backup"].value("notes", 0u) != entries) give_up("the status counts " + first["backup"].dump());
    device->call("notebook_info");
    if (run.whole_outbox) {
        const Peak status_peak;
        device->call("sync_status");
        const double status_mib_above = status_peak.above();
        const Peak info_peak;
        device->call("notebook_info");
        std::printf("peak above the resident size (%.0f MiB) of one call: sync_status %.1f MiB, notebook_info %.1f MiB\n",
                    status_peak.before, status_mib_above, info_peak.above());
    }
    const auto timed = [&](Timings& status, Timings& info) {
        for (int i = 0; i < run.calls; ++i) {
            auto start = Clock::now();
            device->call("sync_status");
            status.ms.push_back(ms_since(start));
            start = Clock::now();
            device->call("notebook_info");
            info.ms.push_back(ms_since(start));
        }
    };
    Timings status;
    Timings info;
    timed(status, info);
    std::printf("sync_status   (%zu entries, %llu ops waiting, gate %s, %d calls): median %.2f ms, p95 %.2f ms, "
                "slowest %.2f ms\n",
                entries, static_cast<unsigned long long>(waiting), first.value("gate", std::string("?")).c_str(),
                run.calls, status.median(), status.p95(), status.slowest());
    std::printf("notebook_info (same notebook, same run, interleaved):    median %.2f ms, p95 %.2f ms, slowest %.2f ms\n",
                info.median(), info.p95(), info.slowest());
    std::printf("target: sync_status p95 under 5 ms: %s\n", status.p95() < 5.0 ? "met" : "MISSED");
    if (run.whole_outbox) {
        // The same notebook without the outbox's kept figures: the status
        // counts every waiting row and reads every head, as it did before
        // they were kept (and as it does in a file not yet brought up to
        // date). The answer must not change.
        auto notebook = device->states.get<quorvane::state::NotebookState>();
        if (!notebook) give_up("no notebook state");
        notebook->with_conn([](quorvane_storage::Connection& conn) {
            must(conn.execute_batch("DROP TABLE \"sync_outbox_count\"; DROP TABLE \"sync_outbox_category\""),
                 "drop the kept figures");
        });
        const auto counted_first = device->call("sync_status");
        if (counted_first["outboxPending"] != first["outboxPending"] || counted_first["backup"] != first["backup"])
            give_up("the counted status differs: " + counted_first.dump() + " beside " + first.dump());
        Timings counted;
        Timings counted_info;
        timed(counted, counted_info);
        std::printf("sync_status counting every row, figures not kept (same notebook, same answer): median %.2f ms, "
                    "p95 %.2f ms, slowest %.2f ms; notebook_info interleaved median %.2f ms\n",
                    counted.median(), counted.p95(), counted.slowest(), counted_info.median());
    }
    // The drive loop and the live stream hold the device's states: they are
    // left to the process's end.
    device.release();
}

void heal_beside_seed(const std::filesystem::path& root, std::size_t healed) {
    const auto rows = entries_of(healed, 500'000);

    // Written while no engine ran: sync installed, then the rows through a
    // notebook that did not resume its engine, the marker stamped.
    const auto owed_file = root / "owed" / "quorvane.db";
    std::filesystem::create_directories(owed_file.parent_path());
    {
        auto notebook = open_notebook(owed_file);
        install_engine(*notebook, "D0000000-0000-4000-8000-0000000000C2");
        notebook->close_at_exit();
    }
    {
        auto conn = must(quorvane_storage::setup::open(owed_file.string(), quorvane_storage::setup::Role::Writer),
                         "open without an engine");
        must(quorvane_storage::write(conn, [&](quorvane_storage::Connection& inside) {
                 return repository::upsert_many(inside, rows);
             }),
             "write without an engine");
    }
    if (auto stamped = quorvane::sync::direct_writes::stamp(owed_file); !stamped)
        give_up("stamp the marker: " + stamped.error().message());
    auto owed = open_notebook(owed_file);
    if (!owed->direct_writes_owed()) give_up("the owed notebook owes nothing");
    const auto heal_start = Clock::now();
    must(quorvane::sync_client::direct_writes::heal(*owed), "heal");
    const double heal_ms = ms_since(heal_start);
    if (owed->direct_writes_owed()) give_up("the heal left the marker");
    std::uint64_t ops = 0;
    owed->with_conn([&](quorvane_storage::Connection& conn) { ops = must(quorvane_sync::store::outbox::len(conn), "len"); });
    owed->close_at_exit();

    // The same rows seeded into a notebook of their own.
    const auto seeded_file = root / "seeded" / "quorvane.db";
    std::filesystem::create_directories(seeded_file.parent_path());
    auto seeded = open_notebook(seeded_file);
    install_engine(*seeded, "D0000000-0000-4000-8000-0000000000C3");
    write_entries(*seeded, rows);
    const double seed_ms = seed(*seeded);
    seeded->close_at_exit();

    std::printf("heal of %zu entries written without an engine: %.0f ms (%llu ops queued)\n", healed, heal_ms,
                static_cast<unsigned long long>(ops));
    std::printf("seeding the same rows (import_records, one write):  %.0f ms\n", seed_ms);
}

}  // namespace

std::size_t count_argument(int argc, char** argv, int at, std::size_t otherwise) {
    return argc > at ? static_cast<std::size_t>(std::max(1, std::atoi(argv[at]))) : otherwise;
}

int main(int argc, char** argv) {
    quorvane::bench::name_run("bench_sync_status", remove_run_folder);
    // One notebook set up behind the application's states a run: the states'
    // threads are never torn down.
    const bool whole_outbox = argc > 1 && std::string_view(argv[1]) == "waiting";
    testing::TempFolder dir;
    run_folder() = dir.path();
    std::atexit(remove_run_folder);  // a failed step ends the run through std::exit
    if (whole_outbox) {
        status_beside_info(dir.path(), StatusCase{count_argument(argc, argv, 2, 20'000), true, 20});
    } else {
        heal_beside_seed(dir.path(), count_argument(argc, argv, 2, 10'000));
        status_beside_info(dir.path(), StatusCase{count_argument(argc, argv, 1, 100'000), false, 100});
    }
    std::printf("load average %s\n", load_average().c_str());
    std::fflush(stdout);
    // The set-up's threads never end; nothing is torn down under them.
    remove_run_folder();
    std::_Exit(0);
}
