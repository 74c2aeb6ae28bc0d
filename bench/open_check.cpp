// The cost of the page check a notebook's writer runs as it opens
// ("PRAGMA quick_check(1)", setup::check_pages) beside the open without it,
// on a notebook of generated entries (nine languages, as the search
// benchmark's corpus). Both sides open the file, configure the connection
// and read its schema, as the application's writer does before anything
// else; one side then checks every page. Each side is timed with the file's
// pages in the page cache (the usual start) and with them dropped from it
// first (posix_fadvise DONTNEED: the first start after the file was last
// read from disk), alternately, and the medians are printed.
//
// Then the launch to the first answer: the writer opened and prepared as a
// launch after a clean quit prepares it, a reader opened and the feed's
// first page of 50 entries read on it, timed to that page's answer, three
// ways: without any check, with the check first (before the writer's
// set-up), and with the check beside the open (setup::Check::Apart and a
// PageCheck holding commits, as a large notebook opens). Minimum, median and
// maximum of the rounds.
//
//   bench_open_check [entries=100000] [rounds=7]
//
// QV_BENCH_NOTEBOOK=path keeps the loaded notebook there and reuses it.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <sqlite3.h>

#include <quorvane_storage/filter.hpp>
#include <quorvane_storage/page_check.hpp>
#include <quorvane_storage/repository.hpp>
#include <quorvane_storage/setup.hpp>
#include <quorvane_storage/write.hpp>

#include "bench_checks.hpp"
#include "corpus.hpp"

using namespace quorvane_storage;
using Clock = std::chrono::steady_clock;

namespace {

using quorvane::bench::must;

domain::Uuid uuid_of(std::size_t n) { return *domain::Uuid::parse(quorvane::bench::id_of(n)); }

domain::Timestamp minute(std::int64_t m) {
    return domain::Timestamp{std::chrono::sys_days{std::chrono::year{2025} / 1 / 1}} + std::chrono::minutes{m};
}

void drop_from_cache(const std::string& path) {
    for (const std::string& file : {path, path + "-wal"}) {
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        (void)::fdatasync(fd);
        (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
}

// Reads the file through, so that a launch "with the pages cached" finds all
// of them there, also after a launch that read only a few.
void warm(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    static char chunk[1 << 16];
    while (::read(fd, chunk, sizeof chunk) > 0) {
    }
    ::close(fd);
}

// One open as the writer's begins; answers its milliseconds.
double open_once(const std::string& path, bool check) {
    const auto start = Clock::now();
    {
        auto conn = must(Connection::open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX), "open");
        must(setup::configure(conn), "configure");
        if (check) must(setup::check_pages(conn), "check");
        if (!must(setup::has_entry_table(conn), "schema")) std::exit(1);
    }
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

enum class Launch { Unchecked, CheckFirst, CheckBeside };

// One launch to the feed's first page; answers its milliseconds. The check
// beside it is ended (waited for) after the clock stops.
double launch_once(const std::string& path, Launch launch) {
    const auto start = Clock::now();
    auto writer = must(Connection::open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX), "open");
    std::unique_ptr<PageCheck> check;
    if (launch == Launch::CheckBeside) check = PageCheck::start(writer);
    must(setup::prepare(writer, setup::Role::Writer, setup::Journal::WriteAhead,
                        launch == Launch::CheckFirst ? setup::Check::First : setup::Check::Apart),
         "prepare");
    if (check) check->hold_commits();
    auto reader = must(Connection::open(path, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX), "reader");
    must(setup::configure(reader), "configure reader");
    const filter::EntryFilter all(filter::EntryFilter::All{});
    const auto page = must(filter::page(reader, all, std::nullopt, 50, false, minute(0)), "page");
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (page.size() != 50 && page.size() != static_cast<std::size_t>(must(repository::count(reader), "count")))
        std::exit(1);
    if (check && !check->wait()) std::exit(1);
    return ms;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t count = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 7;
    const char* kept = std::getenv("QV_BENCH_NOTEBOOK");
    quorvane::bench::RunFolder run("qv-bench-open-");
    const std::string path = kept ? std::string(kept) : (run.path() / "quorvane.db").string();
    if (!kept || !std::filesystem::exists(path)) {
        Connection conn = must(setup::open(path, setup::Role::Writer), "create");
        const auto notes = bench_corpus::notes(count, 2026);
        must(write(conn,
                   [&](Connection& c) -> StorageResult<void> {
                       for (std::size_t i = 0; i < count; ++i)
                           QV_TRY_VOID(repository::upsert(
                               c, repository::Entry::make(uuid_of(i), notes[i], minute(static_cast<std::int64_t>(i)))));
                       return {};
                   }),
             "load");
        must(setup::checkpoint_and_truncate(conn), "checkpoint");
    }
    const auto bytes = std::filesystem::file_size(path);
    (void)open_once(path, true);  // the schema and the cache as a start finds them

    std::vector<double> warm_plain, warm_checked, cold_plain, cold_checked;
    for (int r = 0; r < rounds; ++r) {
        warm_plain.push_back(open_once(path, false));
        warm_checked.push_back(open_once(path, true));
        drop_from_cache(path);
        cold_plain.push_back(open_once(path, false));
        drop_from_cache(path);
        cold_checked.push_back(open_once(path, true));
    }
    std::printf("%zu entries, %.1f MiB, %d rounds (medians)\n", count, static_cast<double>(bytes) / (1 << 20), rounds);
    std::printf("  pages cached:  open %.2f ms, open and check %.2f ms (check %.2f ms)\n", median(warm_plain),
                median(warm_checked), median(warm_checked) - median(warm_plain));
    std::printf("  pages dropped: open %.2f ms, open and check %.2f ms (check %.2f ms)\n", median(cold_plain),
                median(cold_checked), median(cold_checked) - median(cold_plain));

    std::vector<double> launches[2][3];  // cached, dropped; by Launch
    for (int r = 0; r < rounds; ++r) {
        for (int way = 0; way < 3; ++way) {
            warm(path);
            launches[0][way].push_back(launch_once(path, static_cast<Launch>(way)));
            drop_from_cache(path);
            launches[1][way].push_back(launch_once(path, static_cast<Launch>(way)));
        }
    }
    const char* ways[] = {"without the check", "the check first", "the check beside"};
    for (int cold = 0; cold < 2; ++cold) {
        std::printf("  launch to the first page, pages %s:\n", cold ? "dropped" : "cached");
        for (int way = 0; way < 3; ++way) {
            const auto& v = launches[cold][way];
            std::printf("    %-18s min %.2f, median %.2f, max %.2f ms\n", ways[way],
                        *std::min_element(v.begin(), v.end()), median(v), *std::max_element(v.begin(), v.end()));
        }
    }
    return 0;
}
