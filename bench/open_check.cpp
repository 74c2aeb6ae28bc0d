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
    return 0;
}
