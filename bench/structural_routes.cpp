// What the structural routes cost: the plan of every starter-chip question
// executed over a generated notebook of 100,000 entries, p50 and p95, beside
// the same reads written by hand as plain SQL through sqlite3, in one run.
// The hand-written reads fetch the same rows and columns and stop there:
// no post-filter, list finish or corpus count, which the execution adds.
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <quorvane_storage/domain.hpp>
#include <quorvane_storage/repository.hpp>
#include <quorvane_storage/setup.hpp>
#include <quorvane_storage/write.hpp>
#include <string>
#include <vector>

#include "corpus.hpp"
#include "quorvane_ask/calendar.hpp"
#include "quorvane_ask/localization/pack.hpp"
#include "quorvane_ask/orchestrator/structural_execution.hpp"
#include "quorvane_ask/planner/cascade.hpp"

namespace {

using namespace quorvane_storage;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace orchestrator = quorvane_ask::orchestrator;

// With 200 samples the sorted index for p50 is 100 and for p95 is 190, so nine slower runs lie
// above the reported p95 and one cold first run cannot set it.
constexpr int kRuns = 200;

// Unwraps a result or ends the process with its error, so the setup below can read as
// straight-line code. The `auto` return type hands back a value and not a reference into the
// result.
template <class R>
auto must(R&& result, const char* what) {
    if (!result) {
        std::fprintf(stderr, "bench_structural_routes: %s failed: %s\n", what,
                     result.error().to_string().c_str());
        std::exit(1);
    }
    // A result that carries no value skips this branch at compile time and the function then
    // returns void, which lets the same helper wrap the load.
    if constexpr (!std::is_void_v<typename std::decay_t<R>::value_type>) {
        return std::forward<R>(result).value();
    }
}

// The same number gives the same id in every run. The multiplier scatters the first group so that
// ids do not sort in the order of insertion, while the last group is the number itself and keeps
// ids distinct. For 1 the text is 9E3779B1-0000-4000-8000-000000000001.
domain::Uuid id_of(std::size_t n) {
    char text[64];
    std::snprintf(text, sizeof text, "%08zX-0000-4000-8000-%012zX", n * 2654435761u % 0xFFFFFFFFu,
                  n);
    // Dereferenced unchecked: the padded format yields the 8-4-4-4-12 shape as long as `n` fits in
    // twelve hex digits.
    return *domain::Uuid::parse(text);
}

const domain::Timestamp kStart =
    domain::Timestamp{std::chrono::sys_days{std::chrono::year{2025} / 1 / 1}};

// Lends the bench's one connection to the plan execution. The work runs at once on the calling
// thread, with no pool or lock in between, so the timings hold no waiting for a connection.
class Lease final : public quorvane_ask::NotebookLease {
public:
    explicit Lease(Connection& conn) : conn_(conn) {}
    void lease(const std::function<void(Connection&)>& work) override { work(conn_); }
    const std::atomic<std::uint64_t>* generation() const override { return &generation_; }

private:
    // Borrowed: the connection must outlive the lease.
    Connection& conn_;
    // Stays at 1, since nothing is written once the notebook is loaded.
    std::atomic<std::uint64_t> generation_{1};
};

struct Percentiles {
    double p50 = 0;
    double p95 = 0;
};

// Times each call on its own and sorts the durations. `rows` keeps the count of the last run,
// which stands for all of them because the data does not change between runs.
Percentiles time_runs(const std::function<std::size_t()>& run, std::size_t& rows) {
    std::vector<double> micros;
    for (int i = 0; i < kRuns; ++i) {
        const auto start = Clock::now();
        rows = run();
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    std::sort(micros.begin(), micros.end());
    // The multiplication comes before the division on purpose: in whole numbers 95 / 100 would be
    // 0 and p95 would become the fastest run.
    return {micros[micros.size() / 2], micros[micros.size() * 95 / 100]};
}

// Steps through a statement reading every column of every row, as a
// hand-written read would before handing the rows on.
std::size_t plain_rows(sqlite3* db, const std::string& sql, const std::vector<std::string>& texts) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "bench_structural_routes: %s\n", sqlite3_errmsg(db));
        std::exit(1);
    }
    for (std::size_t i = 0; i < texts.size(); ++i) {
        // SQLite numbers parameters from 1, so `texts[0]` is ?1. A parameter that a statement
        // names several times is bound once.
        sqlite3_bind_text(stmt, static_cast<int>(i + 1), texts[i].c_str(), -1, SQLITE_TRANSIENT);
    }
    std::size_t rows = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        // Asking for the text makes SQLite decode the column and convert numbers too; stepping
        // alone would leave out that part of the cost.
        for (int c = 0; c < sqlite3_column_count(stmt); ++c) (void)sqlite3_column_text(stmt, c);
        ++rows;
    }
    sqlite3_finalize(stmt);
    return rows;
}

const std::string kColumns =
    "\"id\", \"kind\", \"text\", \"categoryID\", \"dueDate\", \"done\", \"createdAt\", "
    "\"updatedAt\", "
    "\"completedAt\"";

// Both parts are pasted in as they stand. The order comes last, so a caller can append a LIMIT to
// it, and the condition stands alone after WHERE, so an OR at its top level needs no brackets.
std::string select(const std::string& where, const std::string& order) {
    return "SELECT " + kColumns + " FROM \"entry\" WHERE " + where + " ORDER BY " + order;
}

}  // namespace

int main(int argc, char** argv) {
    // An argument without leading digits reads as 0 and gives an empty notebook.
    const std::size_t count = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100000;
    // The process id keeps two benches running at once out of each other's database.
    const auto dir = std::filesystem::temp_directory_path() /
                     ("qv-bench-structural-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    Connection conn =
        must(setup::open((dir / "quorvane.db").string(), setup::Role::Writer), "open");

    // Ten minutes apart, so the notebook spans about two years and ends now.
    const auto notes = bench_corpus::notes(count, 2026);
    // Derived from the count and not from the clock, so every run sees the same today and the same
    // week. For 100,000 entries this is 1,000,000 minutes after the start: 26 November 2026, 10:40
    // UTC.
    const domain::Timestamp now =
        kStart + std::chrono::minutes{10 * static_cast<std::int64_t>(count)};
    std::vector<domain::Uuid> categories;
    for (std::size_t c = 0; c < 8; ++c) categories.push_back(id_of(1000000 + c));
    // The fixed seed makes the notebook repeatable, but only while the draws below keep their
    // order: some are made only for certain entries, so adding or moving one changes everything
    // generated after it.
    bench_corpus::Rng rng{99};
    must(write(conn,
               [&](Connection& c) -> StorageResult<void> {
                   for (std::size_t i = 0; i < count; ++i) {
                       const auto created =
                           kStart + std::chrono::minutes{10 * static_cast<std::int64_t>(i)};
                       auto e = repository::Entry::make(id_of(i), notes[i], created);
                       e.kind = static_cast<domain::EntryKind>(rng.below(3));
                       // Entries of the other kinds all get a due date, notes about one in ten.
                       // The offset runs from 60 days before now to an hour short of 60 days
                       // after, so the overdue, today and this-week reads all have dates to find.
                       if (e.kind != domain::EntryKind::Note || rng.below(10) == 0) {
                           e.dueDate =
                               now +
                               std::chrono::hours{static_cast<std::int64_t>(rng.below(24 * 120))} -
                               std::chrono::hours{24 * 60};
                       }
                       e.done = rng.below(3) == 0;
                       if (e.done && e.kind == domain::EntryKind::Todo) {
                           e.completedAt =
                               created +
                               std::chrono::hours{static_cast<std::int64_t>(rng.below(24 * 30))};
                       }
                       if (rng.below(4) != 0)
                           e.categoryID = categories[rng.below(categories.size())];
                       QV_TRY_VOID(repository::upsert(c, e));
                   }
                   return {};
               }),
         "load");

    Lease lease(conn);
    quorvane_ask::AskSettings settings;
    settings.now = {std::chrono::time_point_cast<std::chrono::system_clock::duration>(now), "UTC"};
    // A plain pointer to the local above, which must live as long as the settings are used.
    settings.lease = &lease;
    settings.pool_size = 40;
    // The same cap as the LIMIT 40 in the briefing's hand-written reads; change them together or
    // the two sides no longer fetch alike.
    settings.list_cap = 40;
    settings.page_size = 60;
    settings.recap_limit = 90;
    settings.short_page = 12;
    // The same instant as `settings.now`. The planner and the hand-written week bounds both start
    // from it.
    const quorvane_ask::calendar::ZonedDateTime zoned{now,
                                                      quorvane_ask::calendar::ZonedDateTime{}.zone};

    const auto text = [](domain::Timestamp at) { return domain::encode_timestamp_bound(at); };
    const auto day = std::chrono::floor<std::chrono::days>(now);
    // Midnight to midnight, with `tomorrow` as an exclusive end.
    const domain::Timestamp today{day}, tomorrow{day + std::chrono::days{1}};
    const auto week = *quorvane_ask::calendar::unit_interval(quorvane_ask::calendar::Unit::Week, 0,
                                                             zoned, date::Monday);
    // The first term is 0 for dated entries and 1 for undated ones, so dated ones come first;
    // SQLite would otherwise put NULL ahead in ascending order.
    const std::string open_order = "\"dueDate\" IS NULL, \"dueDate\" ASC, \"createdAt\" DESC";
    // Kind 2 is open until done, whatever its date, while kind 1 counts only with a due date not
    // yet past, ?1 being now. The outer brackets let the briefing add another AND.
    const std::string open_where =
        "((\"kind\" = 2 AND \"done\" = 0) OR (\"kind\" = 1 AND \"done\" = 0 AND \"dueDate\" IS NOT "
        "NULL "
        "AND \"dueDate\" >= ?1))";
    // ?1 is now, and ?2 and ?3 are the start and exclusive end of the due range. Passing the
    // distant past and today selects what fell due before today.
    const std::string due_where =
        "\"done\" = 0 AND \"dueDate\" >= ?2 AND \"dueDate\" < ?3 AND (\"kind\" = 2 OR (\"kind\" = "
        "1 AND "
        "\"dueDate\" >= ?1))";
    sqlite3* db = conn.handle();
    struct Route {
        const char* chip;
        std::string question;
        std::function<std::size_t()> by_hand;
    };
    const auto& chips =
        quorvane_ask::localization::pack().chip_set.rows.get(quorvane_ask::AskLanguage::En);
    // The lambdas capture locals of `main` by reference, so they may run only while those are
    // alive, as in the loop below.
    const std::vector<Route> routes = {
        {"briefing", chips.briefing,
         [&] {
             // Three reads make up one briefing: due today, overdue, and open without a date.
             // Their counts are summed, so this route reports at most 120 rows.
             return plain_rows(db,
                               select("\"done\" = 0 AND \"dueDate\" >= ?1 AND \"dueDate\" < ?2",
                                      "\"dueDate\" LIMIT 40"),
                               {text(today), text(tomorrow)}) +
                    plain_rows(
                        db, select(due_where, "\"dueDate\" LIMIT 40"),
                        {text(now), text(quorvane_ask::calendar::distant_past()), text(today)}) +
                    plain_rows(
                        db,
                        select(open_where + " AND \"dueDate\" IS NULL", open_order + " LIMIT 40"),
                        {text(now)});
         }},
        {"stillOpen", chips.still_open,
         [&] { return plain_rows(db, select(open_where, open_order), {text(now)}); }},
        {"summarizeWeek", chips.summarize_week,
         [&] {
             // One condition with ORs, not four reads, so an entry both created and due in the
             // week comes back once.
             return plain_rows(
                 db,
                 select(
                     "(\"createdAt\" >= ?1 AND \"createdAt\" < ?2) OR (\"updatedAt\" >= ?1 AND "
                     "\"updatedAt\" < ?2)"
                     " OR (\"dueDate\" >= ?1 AND \"dueDate\" < ?2) OR (\"completedAt\" >= ?1 AND "
                     "\"completedAt\" < ?2)",
                     "\"createdAt\" DESC LIMIT 2000"),
                 {text(week.start), text(week.end)});
         }},
        {"overdue", chips.overdue,
         [&] {
             return plain_rows(
                 db, select(due_where, "\"dueDate\""),
                 {text(now), text(quorvane_ask::calendar::distant_past()), text(today)});
         }},
        {"dueThisWeek", chips.due_this_week,
         [&] {
             return plain_rows(
                 db,
                 select("\"done\" = 0 AND \"dueDate\" >= ?1 AND \"dueDate\" < ?2", "\"dueDate\""),
                 {text(week.start), text(week.end)});
         }},
        {"finishedThisWeek", chips.finished_this_week,
         [&] {
             // A finished entry without a completion time is placed by its last update instead.
             return plain_rows(db,
                               select("\"kind\" = 2 AND \"done\" = 1 AND COALESCE(\"completedAt\", "
                                      "\"updatedAt\") >= ?1 "
                                      "AND COALESCE(\"completedAt\", \"updatedAt\") < ?2",
                                      "COALESCE(\"completedAt\", \"updatedAt\") DESC"),
                               {text(week.start), text(week.end)});
         }},
    };

    std::printf("structural routes over %zu entries, %d runs each (microseconds)\n", count, kRuns);
    std::printf("%-18s %8s %10s %10s %8s %10s %10s\n", "chip", "entries", "plan p50", "plan p95",
                "rows", "sql p50", "sql p95");
    for (const Route& route : routes) {
        // Planned once, outside the timing: the plan columns measure execution alone, whereas the
        // SQL columns include preparing each statement.
        const auto plan =
            quorvane_ask::planner::plan_bounded(route.question, {}, zoned, date::Monday, {});
        std::size_t listed = 0, rows = 0;
        const Percentiles planned = time_runs(
            [&] {
                auto r = orchestrator::execute_plan(settings, plan, route.question,
                                                    quorvane_ask::AskLanguage::En, std::nullopt, {},
                                                    std::nullopt);
                if (!r) {
                    std::fprintf(stderr, "bench_structural_routes: %s\n",
                                 r.error().to_string().c_str());
                    std::exit(1);
                }
                return r.value().entries.size();
            },
            listed);
        const Percentiles plain = time_runs(route.by_hand, rows);
        std::printf("%-18s %8zu %10.0f %10.0f %8zu %10.0f %10.0f\n", route.chip, listed,
                    planned.p50, planned.p95, rows, plain.p50, plain.p95);
    }
    // The connection is still open here; POSIX allows its files to be unlinked, and their space is
    // freed once it closes.
    std::filesystem::remove_all(dir);
    return 0;
}
