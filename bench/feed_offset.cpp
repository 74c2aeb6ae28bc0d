// A page far into the feed: `filter::page_at` reading the 50 rows that start
// at row 2,000, half way and at the end of a notebook, newest first by
// creation and by update, through a reader as the feed reads, beside the same
// calls on a copy of the notebook without the creation-and-id index (the
// notebook as it was before that index: the rows passed over are sorted by id
// within each tied time, every id read from the table). The reads alternate
// between the files, 15 of each, and each offset prints its medians and
// whether every page holds the same ids in the same order. Then the copy's
// first writer is timed (it adds the index: what an older notebook pays once
// after the upgrade) and checked whole. A third column times the same reads
// on a copy that also has an update-and-id index, to tell whether one would
// pay for the feed sorted by update.
//
//   bench_feed_offset [entries=100000]
//
// QV_BENCH_NOTEBOOK=path keeps the generated notebook there and reuses it.
// Built with the benches, never run by the tests.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <quorvane_storage/domain.hpp>
#include <quorvane_storage/filter.hpp>
#include <quorvane_storage/setup.hpp>
#include <quorvane_storage/sqlite.hpp>
#include <string>
#include <vector>

#include "bench_checks.hpp"

using namespace quorvane_storage;
using quorvane::bench::must;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::int64_t kPageRows = 50;
constexpr int kReads = 15;

domain::Timestamp minute_at(std::int64_t m) {
    return domain::Timestamp{std::chrono::sys_days{std::chrono::year{2025} / 1 / 1}} +
           std::chrono::minutes{m};
}

// Three rows to a creation minute, their ids out of insertion order, so that
// the feed's ties are decided by id as in a notebook of quick captures.
void fill(Connection& conn, std::size_t count) {
    must(conn.execute_batch("BEGIN"), "begin");
    auto insert =
        must(Statement::prepare(
                 conn,
                 "INSERT INTO \"entry\"(\"id\", \"kind\", \"text\", \"done\", \"createdAt\", "
                 "\"updatedAt\", \"embeddingModelVersion\", \"embeddingDim\") VALUES "
                 "(?1, ?2, ?3, 0, ?4, ?5, '', 0)"),
             "prepare insert");
    for (std::size_t i = 0; i < count; ++i) {
        const auto created = static_cast<std::int64_t>(i / 3);
        const auto updated = created + static_cast<std::int64_t>((i * 7919) % 1000);
        insert.reset();
        must(insert.bind_all({Value(quorvane::bench::id_of(i)),
                              Value(std::int64_t(i % 10 == 0 ? 2 : 0)),
                              Value("Entry " + std::to_string(i) + " **bold** and _italic_ words"),
                              Value(*domain::encode_timestamp(minute_at(created))),
                              Value(*domain::encode_timestamp(minute_at(updated)))}),
             "bind");
        must(insert.execute(), "insert");
    }
    must(conn.execute_batch("COMMIT"), "commit");
}

std::vector<std::string> ids_at(Connection& conn, std::int64_t offset, bool by_update) {
    const filter::EntryFilter all{filter::EntryFilter::All{}};
    auto page =
        must(filter::page_at(conn, all, std::nullopt, offset, kPageRows, by_update, minute_at(0)),
             "page_at");
    std::vector<std::string> ids;
    for (const auto& e : page) ids.push_back(e.id.text());
    return ids;
}

double median_of(std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

std::string single_text(Connection& conn, const std::string& sql) {
    auto stmt = must(Statement::prepare(conn, sql), "prepare");
    if (!must(stmt.step(), "step")) return "no row";
    return must(stmt.row().text(0), "text");
}

void copy_notebook(const std::filesystem::path& from, const std::filesystem::path& to) {
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
    for (const char* tail : {"-wal", "-shm"}) std::filesystem::remove(to.string() + tail);
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t count = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 100'000;
    if (count < 4 * kPageRows) {
        std::fprintf(stderr, "bench_feed_offset: at least %lld entries\n",
                     static_cast<long long>(4 * kPageRows));
        return 2;
    }
    const char* kept = std::getenv("QV_BENCH_NOTEBOOK");
    quorvane::bench::RunFolder run("qv-bench-feed-");
    const std::filesystem::path file =
        kept ? std::filesystem::path(kept) : run.path() / "quorvane.db";
    {
        // The last connection to close folds the journal into the file, so
        // the copies below are whole.
        Connection writer = must(setup::open(file.string(), setup::Role::Writer), "open");
        if (single_text(writer, "SELECT CAST(count(*) AS TEXT) FROM \"entry\"") == "0") {
            const auto start = Clock::now();
            fill(writer, count);
            std::printf("filled %zu entries in %.1f s\n", count,
                        std::chrono::duration<double>(Clock::now() - start).count());
        }
    }
    const auto older = run.path() / "older.db";
    const auto wider = run.path() / "wider.db";
    copy_notebook(file, older);
    copy_notebook(file, wider);
    {
        Connection conn =
            must(setup::open(older.string(), setup::Role::Reader), "open the older copy");
        must(conn.execute_batch("DROP INDEX \"entry_on_createdAt_id\""), "drop the index");
        Connection wide =
            must(setup::open(wider.string(), setup::Role::Reader), "open the wider copy");
        must(wide.execute_batch(
                 "CREATE INDEX \"bench_on_updatedAt_id\" ON \"entry\"(\"updatedAt\", \"id\")"),
             "add the update index");
    }

    Connection ours = must(setup::open(file.string(), setup::Role::Reader), "open a reader");
    Connection before =
        must(setup::open(older.string(), setup::Role::Reader), "open a reader of the copy");
    Connection wide =
        must(setup::open(wider.string(), setup::Role::Reader), "open a reader of the wider copy");
    const std::int64_t rows =
        std::stoll(single_text(ours, "SELECT CAST(count(*) AS TEXT) FROM \"entry\""));
    const std::int64_t offsets[3] = {std::min<std::int64_t>(2000, rows / 4), rows / 2,
                                     rows - kPageRows};
    Connection* sides[3] = {&ours, &before, &wide};
    for (Connection* side : sides)
        for (bool by_update : {false, true})
            (void)ids_at(*side, offsets[2], by_update);  // warm each cache

    std::printf("\npage of %lld at an offset, %lld entries, median of %d reads (ms)\n",
                static_cast<long long>(kPageRows), static_cast<long long>(rows), kReads);
    std::printf("%-8s %8s %10s %15s %8s %17s %6s\n", "order", "offset", "ours", "without index",
                "ratio", "update-id index", "same");
    bool same = true;
    for (bool by_update : {false, true}) {
        for (std::int64_t offset : offsets) {
            std::vector<double> ms[3];
            std::vector<std::string> ids[3];
            for (int n = 0; n < kReads; ++n) {
                for (int side = 0; side < 3; ++side) {
                    const auto start = Clock::now();
                    ids[side] = ids_at(*sides[side], offset, by_update);
                    ms[side].push_back(
                        std::chrono::duration<double, std::milli>(Clock::now() - start).count());
                }
            }
            const bool equal = ids[0] == ids[1] && ids[0] == ids[2] &&
                               static_cast<std::int64_t>(ids[0].size()) == kPageRows;
            same = same && equal;
            const double a = median_of(ms[0]), b = median_of(ms[1]), c = median_of(ms[2]);
            std::printf("%-8s %8lld %10.2f %15.2f %8.3f %17.2f %6s\n",
                        by_update ? "updated" : "created", static_cast<long long>(offset), a, b,
                        b > 0 ? a / b : 0, c, equal ? "yes" : "NO");
        }
    }

    // The older copy's first writer adds the index; its pages stay the same.
    const auto start = Clock::now();
    Connection upgraded =
        must(setup::open(older.string(), setup::Role::Writer), "upgrade the copy");
    const double adding_ms =
        std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    const bool gained = single_text(upgraded,
                                    "SELECT CAST(count(*) AS TEXT) FROM sqlite_master WHERE name = "
                                    "'entry_on_createdAt_id'") == "1";
    const bool whole = single_text(upgraded, "PRAGMA integrity_check") == "ok";
    bool upgraded_same = true;
    for (bool by_update : {false, true})
        for (std::int64_t offset : offsets)
            upgraded_same = upgraded_same &&
                            ids_at(upgraded, offset, by_update) == ids_at(ours, offset, by_update);
    std::printf(
        "an older notebook's first writer, adding the index over %lld entries: %.1f ms; index %s, "
        "integrity %s, same pages after: %s\n",
        static_cast<long long>(rows), adding_ms, gained ? "added" : "MISSING",
        whole ? "ok" : "FAILED", upgraded_same ? "yes" : "NO");
    same = same && gained && whole && upgraded_same;
    std::printf("same ordered ids on every page: %s\n", same ? "yes" : "NO");
    return same ? 0 : 1;
}
