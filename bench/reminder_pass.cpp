// The reminder thread's wake cost over a notebook of 100,000 dated
// reminders: 1,000 still ahead, 2,000 due in the days of a 3-day absence,
// the rest further back. Timed, each as the best of `rounds`:
//   - the cold pass after the absence (empty pass memory: the state files are
//     loaded and both windows read),
//   - the warm pass (the cached candidates replanned, nothing due),
//   - the pass after a `reschedule` with nothing due (a fresh read),
// each beside the two window reads alone, so the difference is the planning
// overhead. Last, the number of wake-ups in an idle hour (the loop's own
// choice of waits, driven by a simulated clock).
//
//   bench_reminder_pass [reminders=100000] [rounds=5]
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <quorvane_storage/repository.hpp>
#include <quorvane_storage/windows.hpp>

#include "notifications/notebook_reader.hpp"
#include "notifications/pass.hpp"
#include "notifications/reminder_loop.hpp"
#include "notifications/scheduler.hpp"
#include "state/notebook_state.hpp"

namespace nt = quorvane::notifications;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

class NoDoor : public nt::AlertDoor {
public:
    nt::AlertPermission permission() override { return nt::AlertPermission::Granted; }
    void request_permission() override {}
    bool post(const nt::Planned&) override { return true; }
};

std::string id_of(std::size_t n) {
    char text[64];
    std::snprintf(text, sizeof text, "%08zX-0000-4000-8000-%012zX", n, n);
    return text;
}

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

template <class Work>
double best_of(int rounds, Work&& work) {
    double best = 0;
    for (int round = 0; round < rounds; ++round) {
        const double took = work();
        if (round == 0 || took < best) best = took;
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t count = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    const std::size_t ahead = std::min<std::size_t>(1000, count);
    const std::size_t absent = std::min<std::size_t>(2000, count - ahead);

    const auto dir = std::filesystem::temp_directory_path() / ("qv-bench-rem-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    auto opened = quorvane::state::NotebookState::open(dir / "quorvane.db");
    if (!opened) {
        std::fprintf(stderr, "notebook: %s\n", opened.error().display().c_str());
        return 1;
    }
    std::shared_ptr<quorvane::state::NotebookState> notebook = std::move(opened).value();

    const nt::Instant now = nt::Instant(std::chrono::sys_days{std::chrono::year{2026} / 6 / 10} + 12h);
    const nt::Instant written = now - 400 * 24h;
    notebook->with_conn([&](auto& conn) {
        (void)conn.execute_batch("BEGIN IMMEDIATE");
        for (std::size_t n = 0; n < count; ++n) {
            nt::Instant due;
            if (n < ahead) {
                due = now + 1h + n * 8h;  // spread over the coming year
            } else if (n < ahead + absent) {
                due = now - 71h + (n - ahead) * 2min;  // inside the absence
            } else {
                due = now - 4 * 24h - (n - ahead - absent) * 5min;  // long past
            }
            auto entry = quorvane_storage::repository::Entry::make(*quorvane_storage::domain::Uuid::parse(id_of(n)),
                                                                   "Reminder " + std::to_string(n),
                                                                   nt::to_timestamp(written));
            entry.kind = quorvane_storage::domain::EntryKind::Reminder;
            entry.dueDate = nt::to_timestamp(due);
            entry.hasTime = true;
            (void)quorvane_storage::repository::upsert(conn, entry);
        }
        (void)conn.execute_batch("COMMIT");
    });

    const auto read = nt::notebook_reader(notebook);
    const auto* zone = date::locate_zone("UTC");
    NoDoor door;
    nt::PassDoors doors{read, &door, nullptr, [] {}, [] { return std::int64_t{0}; }};
    const auto window = [](nt::Instant from, nt::Instant to) {
        return quorvane_storage::windows::Window{nt::to_timestamp(from), nt::to_timestamp(to)};
    };
    const auto reads_alone = [&](bool absence) {
        const auto start = Clock::now();
        if (absence) (void)read(window(now - 5 * 24h, now - 3 * 24h), 10'000);
        (void)read(window(now - 3 * 24h, now + 366 * 24h), 1'000);
        return ms_since(start);
    };

    // A scheduler in memory, back after three days away.
    const auto absent_scheduler = [&] {
        nt::NotificationScheduler scheduler;
        nt::notifications_set_config(scheduler, true, 17, 0, std::vector<std::int64_t>{0});
        scheduler.shared()->inner.seen = now - 72h;
        return scheduler;
    };
    const double cold = best_of(rounds, [&] {
        auto scheduler = absent_scheduler();
        nt::PassMemory memory;
        const auto start = Clock::now();
        nt::one_pass(*scheduler.shared(), memory, std::nullopt, now, zone, doors);
        return ms_since(start);
    });
    const double cold_reads = best_of(rounds, [&] { return reads_alone(true); });

    // Settled: the absence worked off, the seen mark just behind now.
    nt::NotificationScheduler scheduler = absent_scheduler();
    nt::PassMemory memory;
    nt::one_pass(*scheduler.shared(), memory, std::nullopt, now, zone, doors);
    nt::one_pass(*scheduler.shared(), memory, std::nullopt, now + 120s, zone, doors);
    nt::Instant at = now + 121s;
    const double warm = best_of(rounds, [&] {
        at += 1s;
        const auto start = Clock::now();
        nt::one_pass(*scheduler.shared(), memory, std::nullopt, at, zone, doors);
        return ms_since(start);
    });
    const double rescheduled = best_of(rounds, [&] {
        at += 1s;
        scheduler.reschedule();
        const auto start = Clock::now();
        nt::one_pass(*scheduler.shared(), memory, std::nullopt, at, zone, doors);
        return ms_since(start);
    });
    const double warm_reads = best_of(rounds, [&] { return reads_alone(false); });

    // An idle hour: each wait as the loop chooses it after each pass.
    int wakes = 0;
    for (nt::Instant t = at + 1s; t < at + 1h; ++wakes) {
        const auto outcome = nt::one_pass(*scheduler.shared(), memory, std::nullopt, t, zone, doors);
        t += nt::choose_wait(outcome.next, t);
    }

    std::printf("reminders %zu (ahead %zu, in the absence %zu)\n", count, ahead, absent);
    std::printf("cold pass after 3 days away   %9.2f ms   its two window reads alone %9.2f ms\n", cold, cold_reads);
    std::printf("warm pass, nothing due        %9.3f ms   the window read alone      %9.2f ms\n", warm, warm_reads);
    std::printf("reschedule, nothing due       %9.2f ms   the window read alone      %9.2f ms\n", rescheduled,
                warm_reads);
    std::printf("wake-ups in an idle hour      %9d\n", wakes);
    notebook.reset();
    std::filesystem::remove_all(dir);
    return 0;
}
