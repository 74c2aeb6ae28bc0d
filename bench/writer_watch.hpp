// The threads the sync benches run beside a sync step, and what they saw: a
// page writer saves a note every 3 ms (through the engine once one is
// installed, as the window does), a reader reads the notebook every
// millisecond (it counts every note; with `Reading::FeedPage` it looks every
// millisecond and reads the feed's first page once after each page save, as
// a window reads again what it draws after each change it is told of) and a
// prober takes the writer lock every millisecond and lets it go at once.
//
// A page write's wait is split into its wait for the writer lock and its own
// save once it had it, so a long wait that is a save's own commit on a busy
// disk tells itself from a sync step keeping the writer. The prober's long
// waits are put beside the page saves that held the writer during them.
// Every wait kept carries the named points (quorvane_support::faults) the
// process had passed when it began and ended and the step the bench said it
// was in, so the points listed to a log name what ran then.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <quorvane_storage/filter.hpp>
#include <quorvane_storage/repository.hpp>
#include <quorvane_storage/write.hpp>

#include "bench_run.hpp"
#include "quorvane_support/faults.hpp"
#include "state/notebook_state.hpp"

namespace quorvane::bench {

// One wait: when it began (seconds since the watch began), how long it
// lasted, the points passed by then and by its end, the bench's step.
struct Wait {
    double began = 0, lasted = 0;
    std::uint64_t points_before = 0, points_after = 0;
    std::uint32_t step = 0;
};

struct WriterWatch {
    std::atomic<bool> running{true};
    std::atomic<std::uint32_t> step{0};  // the bench's own numbering of what it runs
    std::atomic<Clock::time_point> began{Clock::now()};  // set again when the measured steps start

    // Each kept by its own thread; read once the threads are joined.
    Wait hold;                       // the prober's longest wait
    std::vector<Wait> holds;         // the prober's waits of 100 ms or more
    Wait write_waited, lock_waited, own_save;  // a page write's whole wait, for the lock, its own save
    std::vector<Wait> long_saves;    // page saves of 20 ms or more
    std::uint64_t writes = 0, refused = 0;
    std::atomic<std::uint64_t> saves{0};  // page saves so far, for the reader to follow
    Wait read_waited;

    Wait wait_from(Clock::time_point since, std::uint64_t points, Clock::time_point until) const {
        return Wait{std::chrono::duration<double>(since - began.load()).count(),
                    std::chrono::duration<double>(until - since).count(), points, quorvane_support::faults::passed(),
                    step.load()};
    }
};

inline void keep_if_longer(Wait& longest, const Wait& seen) {
    if (seen.lasted > longest.lasted) longest = seen;
}

inline void probe(state::NotebookState& notebook, WriterWatch& w) {
    while (w.running.load()) {
        const auto since = Clock::now();
        const std::uint64_t points = quorvane_support::faults::passed();
        notebook.with_conn([](state::Connection&) { return true; });
        const Wait seen = w.wait_from(since, points, Clock::now());
        keep_if_longer(w.hold, seen);
        if (seen.lasted >= 0.1) w.holds.push_back(seen);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// What the reader reads: every note counted each time, or the feed's first
// page newest change first (50 notes, as the window asks for it) once after
// each page save.
enum class Reading { CountAll, FeedPage };

inline bool read_once(state::Connection& c, Reading reading) {
    namespace filter = quorvane_storage::filter;
    if (reading == Reading::CountAll) return quorvane_storage::repository::count(c).has_value();
    const auto now = quorvane_storage::domain::to_timestamp(std::chrono::system_clock::now());
    return filter::page(c, filter::EntryFilter(filter::EntryFilter::All{}), std::nullopt, 50, true, now).has_value();
}

inline void read_along(state::NotebookState& notebook, WriterWatch& w, Reading reading) {
    std::uint64_t seen = 0;
    while (w.running.load()) {
        if (reading == Reading::FeedPage) {
            const std::uint64_t saves = w.saves.load();
            if (saves == seen) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            seen = saves;
        }
        const auto since = Clock::now();
        const std::uint64_t points = quorvane_support::faults::passed();
        notebook.with_reader([reading](state::Connection& c) { return read_once(c, reading); });
        keep_if_longer(w.read_waited, w.wait_from(since, points, Clock::now()));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Saves as the window does: through the door, and through the engine once
// one is installed. `ids` is the first 24 characters of each note's id.
inline void write_along(state::NotebookState& notebook, WriterWatch& w, const char* ids) {
    std::size_t i = 0;
    const quorvane_storage::domain::Timestamp at(std::chrono::seconds(1'780'000'000));
    while (w.running.load()) {
        const auto since = Clock::now();
        const std::uint64_t points = quorvane_support::faults::passed();
        if (auto in_flight = notebook.write_if_open(); !in_flight) {
            ++w.refused;
        } else {
            char id[48];
            std::snprintf(id, sizeof id, "%s%012zu", ids, ++i);
            const auto entry = quorvane_storage::repository::Entry::make(
                *quorvane_storage::domain::Uuid::parse(id), "typed meanwhile", at);
            Clock::time_point held{};
            std::uint64_t points_held = 0;
            const bool saved = notebook.write_one_way([&](quorvane::sync::EngineSlot& slot, state::Connection& conn) {
                held = Clock::now();
                points_held = quorvane_support::faults::passed();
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
            const auto done = Clock::now();
            keep_if_longer(w.lock_waited, w.wait_from(since, points, held));
            const Wait own = w.wait_from(held, points_held, done);
            keep_if_longer(w.own_save, own);
            if (own.lasted >= 0.02) w.long_saves.push_back(own);
            if (!saved) ++w.refused;
            ++w.writes;
            w.saves.fetch_add(1);
        }
        keep_if_longer(w.write_waited, w.wait_from(since, points, Clock::now()));
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
}

// The three threads, running from construction until `stop`.
class Beside {
public:
    Beside(state::NotebookState& notebook, WriterWatch& w, const char* ids, Reading reading = Reading::CountAll)
        : w_(w) {
        threads_.emplace_back([&notebook, &w] { probe(notebook, w); });
        threads_.emplace_back([&notebook, &w, reading] { read_along(notebook, w, reading); });
        threads_.emplace_back([&notebook, &w, ids] { write_along(notebook, w, ids); });
    }
    ~Beside() { stop(); }
    Beside(const Beside&) = delete;
    Beside& operator=(const Beside&) = delete;
    void stop() {
        w_.running.store(false);
        for (auto& t : threads_)
            if (t.joinable()) t.join();
    }

private:
    WriterWatch& w_;
    std::vector<std::thread> threads_;
};

// Of the seconds of `wait`, those a page save held the writer.
inline double saving_within(const WriterWatch& w, const Wait& wait) {
    double held = 0;
    for (const Wait& s : w.long_saves) {
        const double from = std::max(s.began, wait.began);
        const double to = std::min(s.began + s.lasted, wait.began + wait.lasted);
        if (to > from) held += to - from;
    }
    return held;
}

// The points a log listed ("n site" a line), by their number.
class PointsLog {
public:
    explicit PointsLog(const std::filesystem::path& log) {
        std::ifstream listed(log);
        std::string line;
        while (std::getline(listed, line)) {
            const auto space = line.find(' ');
            if (space == std::string::npos) continue;
            sites_.emplace(std::strtoull(line.c_str(), nullptr, 10), line.substr(space + 1));
        }
    }

    // The last point other than a commit passed before the wait, and the
    // points passed during it with their counts.
    std::string during(const Wait& wait) const {
        std::string said = "after ";
        auto before = sites_.upper_bound(wait.points_before);
        auto last = before;
        while (last != sites_.begin()) {
            --last;
            if (last->second != "storage.commit") break;
        }
        said += last != before && last->second != "storage.commit" ? last->second : "no step";
        std::map<std::string, std::size_t> passed;
        for (auto p = before; p != sites_.end() && p->first <= wait.points_after; ++p) ++passed[p->second];
        if (passed.empty()) return said + ", no point passed during it";
        said += "; during it";
        for (const auto& [site, n] : passed) said += " " + site + " x" + std::to_string(n);
        return said;
    }

private:
    std::map<std::uint64_t, std::string> sites_;
};

// The watch's waits, each with what ran then; `step_name`, when given, names
// the bench's numbered steps.
inline void print_watch(const WriterWatch& w, const PointsLog& points, const char* step_name) {
    const auto of_a_second =
        std::count_if(w.holds.begin(), w.holds.end(), [](const Wait& h) { return h.lasted >= 1.0; });
    const auto where = [&](const Wait& wait) {
        if (step_name)
            std::printf("      at %.3f s, in %s %u, %s\n", wait.began, step_name, wait.step,
                        points.during(wait).c_str());
        else
            std::printf("      at %.3f s, %s\n", wait.began, points.during(wait).c_str());
    };
    std::printf("  longest writer hold (prober)    %8.3f s  (%zu of 100 ms or more, %ld of 1 s or more)\n",
                w.hold.lasted, w.holds.size(), static_cast<long>(of_a_second));
    std::printf("      of it a page save's own save %.3f s\n", saving_within(w, w.hold));
    where(w.hold);
    std::printf("  longest page write waited       %8.3f s  (%llu page writes, %llu refused)\n", w.write_waited.lasted,
                static_cast<unsigned long long>(w.writes), static_cast<unsigned long long>(w.refused));
    std::printf("  longest page-write lock wait    %8.3f s  (the writer held by someone else)\n", w.lock_waited.lasted);
    where(w.lock_waited);
    std::printf("  longest page save's own save    %8.3f s  (its own write and commit)\n", w.own_save.lasted);
    where(w.own_save);
    std::printf("  longest read waited             %8.3f s\n", w.read_waited.lasted);
    for (const Wait& h : w.holds) {
        if (h.lasted < 1.0) continue;
        std::printf("  hold of %.3f s (a page save's own %.3f s of it)\n", h.lasted, saving_within(w, h));
        where(h);
    }
}

}  // namespace quorvane::bench
