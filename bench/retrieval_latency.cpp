// Latency of hybrid retrieval and pool ranking against plain FTS5 on the same
// index. 100,000 generated entries, each with a deterministic 384-dimension
// unit vector; 1,000 queries of one to three words. Side by side: p50 and p95
// of the plain bm25 statement (the same match expression, 200 rows), retrieval
// without a vector, hybrid retrieval reading the stored vectors on every call,
// hybrid retrieval with the rows loaded once (a shared scan table), hybrid
// retrieval in a read transaction on the vectors the connection keeps (the
// application's road), and pool ranking of 40 and 80 candidates with the
// word-overlap reranker; the vector scan's share of a hybrid call, the scan
// beside the row-by-row cosine scan it replaced; whether the no-vector order
// is bm25's and whether the table's best rows and scores are the row-by-row
// scan's, bit for bit. Prints a target line for the hybrid p50 (60 ms).
//
//   bench_retrieval_latency [entries=100000] [queries=1000]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <quorvane_ask/rerank/pool.hpp>
#include <quorvane_ask/search/engine.hpp>
#include <quorvane_ask/search/vector.hpp>
#include <quorvane_storage/filter.hpp>
#include <quorvane_storage/query.hpp>
#include <quorvane_storage/repository.hpp>
#include <quorvane_storage/setup.hpp>
#include <quorvane_storage/write.hpp>

#include "corpus.hpp"
#include "ranking_doubles.hpp"

using namespace quorvane_storage;
using Clock = std::chrono::steady_clock;
namespace engine = quorvane_ask::search::engine;

namespace {

// Every entry is stored with this tag, and `embedding_rows` and both engines are given the same
// one, so all of them name one set of vectors.
constexpr const char* kVersion = "bench-vectors-1";

// Unwraps a result, or prints its error and ends the process with status 1. The `auto` return type
// yields a value, not a reference, so the caller owns it even when the result was a temporary. For
// a result without a value the `if constexpr` drops the return, and the function is void.
template <class R>
auto must(R&& result, const char* what) {
    if (!result) {
        std::fprintf(stderr, "bench_retrieval_latency: %s failed: %s\n", what, result.error().to_string().c_str());
        std::exit(1);
    }
    if constexpr (!std::is_void_v<typename std::decay_t<R>::value_type>) return std::forward<R>(result).value();
}

// The same `n` gives the same id on each run. The last twelve hex digits are `n` itself, which
// keeps ids distinct; the first eight scatter them, so id order is not insertion order. For `n` =
// 1 the text is 9E3779B1-0000-4000-8000-000000000001, for `n` = 2 it starts with 3C6EF363.
domain::Uuid id_of(std::size_t n) {
    char text[64];
    std::snprintf(text, sizeof text, "%08zX-0000-4000-8000-%012zX", n * 2654435761u % 0xFFFFFFFFu, n);
    return *domain::Uuid::parse(text);
}

// Takes 384 draws from the caller's generator, each mapped to -1 to 1 in steps of 0.0001 (a draw
// of 15,000 gives 0.5). `norm` holds the sum of squares, hence the root in the division.
std::vector<float> unit_vector(bench_corpus::Rng& rng) {
    std::vector<float> v(384);
    float norm = 0.0f;
    for (float& x : v) {
        x = static_cast<float>(rng.below(20001)) / 10000.0f - 1.0f;
        norm += x * x;
    }
    for (float& x : v) x /= std::sqrt(norm);
    return v;
}

// Sorts its own copy, so the caller's samples keep their order. The index is rounded down and
// nothing is interpolated: with 1,000 samples and `p` = 0.95, 0.95 * 999 = 949.05 picks index 949,
// the 950th smallest.
double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

// The work hands its results out through captured variables. A result it discards is destroyed
// before the clock is read again, so that cost is counted too.
template <class F>
double timed_ms(F&& work) {
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

namespace vec = quorvane_ask::search::vector;

// Hands the engine one table built ahead of time. The version argument is ignored, which holds
// here because all entries carry `kVersion`. A call copies only the shared pointer, and `held`
// lets the bare scan run on the very table the engine uses.
class LoadedRows final : public engine::EmbeddingRows {
public:
    explicit LoadedRows(const std::vector<vec::Row>& rows) : table_(std::make_shared<const vec::Table>(rows)) {}
    quorvane_ask::AskResult<std::shared_ptr<const vec::Table>> rows(std::string_view) override { return table_; }
    const vec::Table& held() const { return *table_; }

private:
    std::shared_ptr<const vec::Table> table_;
};

bool same_hits(const std::vector<vec::Scored>& a, const std::vector<vec::Scored>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].first != b[i].first || vec::total_order_key(a[i].second) != vec::total_order_key(b[i].second))
            return false;
    return true;
}

// The ids in bm25 order with their scores, by the plain statement.
std::vector<std::pair<std::string, double>> plain_bm25(Statement& stmt, const std::string& match) {
    std::vector<std::pair<std::string, double>> out;
    // The statement is reused for each query, and SQLite refuses a new binding on one that has
    // been stepped and not reset.
    stmt.reset();
    must(stmt.bind(1, std::string_view(match)), "bind");
    while (must(stmt.step(), "step")) out.emplace_back(must(stmt.row().text(0), "id"), must(stmt.row().real(1), "rank"));
    return out;
}

// Equal bm25 ranks may come in any order; the last run of equal ranks may be
// cut anywhere by the limit, so it is not compared.
bool same_order(const std::vector<std::pair<std::string, double>>& plain, const std::vector<domain::Uuid>& ours) {
    // Equal lengths let one index serve both lists below.
    if (plain.size() != ours.size()) return false;
    std::size_t start = 0;
    while (start < plain.size()) {
        std::size_t end = start;
        while (end < plain.size() && plain[end].second == plain[start].second) ++end;
        // With ranks -5, -3, -3, -1, -1 the runs are [0,1), [1,3) and [3,5): the first two are
        // compared and the third ends the check here. If all ranks are equal, only the lengths
        // have been compared.
        if (end == plain.size()) return true;
        std::vector<std::string> a, b;
        for (std::size_t i = start; i < end; ++i) {
            a.push_back(plain[i].first);
            b.push_back(ours[i].text());
        }
        // Sorting both sides makes this a comparison of sets, so the order within a tie does not
        // matter.
        std::sort(a.begin(), a.end());
        std::sort(b.begin(), b.end());
        if (a != b) return false;
        start = end;
    }
    // Reached only when both lists are empty, since the last run returns from inside the loop.
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t count = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 100000;
    const std::size_t query_count = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1000;

    // An in-memory database keeps disk reads out of the timings.
    auto conn = must(setup::open(":memory:", setup::Role::Writer), "open");
    const auto notes = bench_corpus::notes(count, 2026);
    // One generator supplies the entry vectors, then the query words, then the query vectors. An
    // added or moved draw changes everything after it, and so does another entry count.
    bench_corpus::Rng rng{7};
    must(write(conn,
               [&](Connection& c) -> StorageResult<void> {
                   for (std::size_t i = 0; i < count; ++i) {
                       // Entries are one minute apart, so the default 100,000 span a little over
                       // 69 days.
                       auto e = repository::Entry::make(
                           id_of(i), notes[i],
                           domain::Timestamp{std::chrono::sys_days{std::chrono::year{2025} / 1 / 1}} +
                               std::chrono::minutes{static_cast<std::int64_t>(i)});
                       e.embedding = unit_vector(rng);
                       e.embeddingModelVersion = kVersion;
                       QV_TRY_VOID(repository::upsert(c, e));
                   }
                   return {};
               }),
         "load");

    std::vector<std::string> queries;
    for (std::size_t q = 0; q < query_count; ++q) {
        const std::string& text = notes[rng.below(notes.size())];
        std::vector<std::string> words;
        for (std::size_t at = 0; at < text.size();) {
            // `find` gives `npos` after the last space; the `min` turns that into the end of the
            // text, and the step past it then ends the loop.
            const std::size_t space = std::min(text.find(' ', at), text.size());
            if (space > at) words.push_back(text.substr(at, space - at));
            at = space + 1;
        }
        const std::size_t take = 1 + rng.below(3);
        // Picks a window of neighbouring words that fits: with 10 words and `take` = 3, `first`
        // runs from 0 to 7. A note with no more than `take` words is used whole.
        const std::size_t first = words.size() > take ? rng.below(words.size() - take + 1) : 0;
        std::string query;
        for (std::size_t w = first; w < std::min(words.size(), first + take); ++w) query += (query.empty() ? "" : " ") + words[w];
        queries.push_back(query);
    }
    std::vector<std::vector<float>> vectors;
    for (std::size_t q = 0; q < query_count; ++q) vectors.push_back(unit_vector(rng));

    // Both the table and the row-by-row scan are fed from these rows, so a difference in hits
    // comes from the scans and not from the data.
    const auto stored_rows = must(filter::embedding_rows(conn, kVersion), "rows");
    LoadedRows loaded(stored_rows);
    // Prepared once, outside the timers. FTS5 gives better matches lower bm25 values, so ascending
    // order puts the best first. The limit must equal the 200 asked of the no-vector retrieval, or
    // `same_order` would fail on length.
    auto stmt = must(Statement::prepare(conn,
                                        "SELECT \"entry\".\"id\", bm25(\"entry_ft\") FROM \"entry_ft\" JOIN \"entry\" "
                                        "ON \"entry\".rowid = \"entry_ft\".rowid WHERE \"entry_ft\" MATCH ?1 "
                                        "ORDER BY bm25(\"entry_ft\") LIMIT 200"),
                     "prepare");
    // All retrievals share these options, so the hybrid rows do not differ by settings.
    const engine::RetrievalOptions options{.fts_weight = 0.5, .rrf_k = 60.0, .relative_cut = true,
                                           .relative_margin = 0.1f, .cut_floor = 0.65f, .cut = 0.80f,
                                           .keep_other_script = true, .any_word = true};
    // The two engines differ only in the last argument: without a row source the engine gets its
    // vectors through the connection, while `once` is given `loaded`.
    engine::SearchEngine reading{kVersion, {}, conn, 200, nullptr};
    engine::SearchEngine once{kVersion, {}, conn, 200, &loaded};

    quorvane_ask::testing::OverlapReranker reranker;
    const std::array<float, 7> calibration{0.0f, 0.0f, 0.85f, 0.80f, 0.65f, 0.84f, 0.02f};
    quorvane_ask::AskSettings settings;
    // A fixed clock keeps entry ages the same on each run: entry 0 is 59 days old, and entry
    // 84,960 is dated at this very instant.
    settings.now.instant = std::chrono::system_clock::time_point(std::chrono::sys_days{std::chrono::year{2025} / 3 / 1});
    settings.confident_cap = 8;
    settings.band_margin = 4.0f;
    settings.script_bonus = 0.002f;
    settings.recency_weight = 0.3f;
    settings.recency_sigma_days = 90.0f;
    const auto english = [](std::string_view) { return quorvane_ask::AskLanguage::En; };

    std::vector<double> bm25_ms, text_ms, reading_ms, once_ms, kept_ms, scan_ms, old_scan_ms, pool40_ms, pool80_ms;
    std::size_t same = 0, compared = 0, same_scan = 0;
    for (std::size_t q = 0; q < query_count; ++q) {
        const auto& query = queries[q];
        // Built before the clock starts, so the bm25 row covers binding, stepping and copying out
        // the ids. A query without an expression adds no bm25 sample and is not counted in
        // `compared`.
        const auto match = must(query::match_expression_in(conn, query, true), "match expression");
        std::vector<std::pair<std::string, double>> plain;
        if (match) bm25_ms.push_back(timed_ms([&] { plain = plain_bm25(stmt, *match); }));
        engine::RetrievalDetail text_only;
        text_ms.push_back(timed_ms([&] { text_only = must(reading.retrieve_detailed(query, {}, 200, options), "text"); }));
        if (match) {
            ++compared;
            same += same_order(plain, text_only.full_text_ids);
        }
        reading_ms.push_back(timed_ms([&] { (void)must(reading.retrieve_detailed(query, vectors[q], 40, options), "hybrid"); }));
        std::vector<vec::Scored> table_hits, row_hits;
        scan_ms.push_back(timed_ms([&] { table_hits = vec::top_k_scored(vectors[q], loaded.held(), 200); }));
        old_scan_ms.push_back(timed_ms([&] { row_hits = vec::top_k_scored(vectors[q], stored_rows, 200); }));
        same_scan += same_hits(table_hits, row_hits);
        // The same engine and arguments as the hybrid call above, only inside a transaction; the
        // begin and commit are part of the measured time.
        kept_ms.push_back(timed_ms([&] {
            must(conn.execute_batch("BEGIN DEFERRED"), "begin");
            (void)must(reading.retrieve_detailed(query, vectors[q], 40, options), "hybrid kept");
            must(conn.execute_batch("COMMIT"), "commit");
        }));
        std::vector<repository::Entry> pool;
        // Asks for 80 where the other hybrid calls ask for 40, so that this one result can supply
        // both pools.
        once_ms.push_back(timed_ms([&] { pool = must(once.retrieve(query, vectors[q], 80, options), "hybrid once"); }));
        for (auto [size, into] : {std::pair{std::size_t{40}, &pool40_ms}, std::pair{std::size_t{80}, &pool80_ms}}) {
            // Copied outside the timer. A short result shrinks the pool: with 55 entries found,
            // the two sizes rank 40 and 55.
            const std::vector<repository::Entry> part(pool.begin(), pool.begin() + static_cast<std::ptrdiff_t>(std::min(size, pool.size())));
            into->push_back(timed_ms([&] {
                (void)quorvane_ask::pipeline::rank_pool(part, query, calibration, reranker, settings, std::nullopt,
                                                        nullptr, nullptr, false, english);
            }));
        }
    }

    std::printf("%zu entries, %zu queries\n", count, query_count);
    std::printf("%-34s %9s %9s\n", "measure", "p50 ms", "p95 ms");
    const auto row = [](const char* name, const std::vector<double>& v) {
        std::printf("%-34s %9.3f %9.3f\n", name, percentile(v, 0.5), percentile(v, 0.95));
    };
    row("fts5 bm25 limit 200", bm25_ms);
    row("retrieve_detailed, no vector", text_ms);
    row("hybrid, rows read every call", reading_ms);
    row("hybrid, rows loaded once", once_ms);
    row("hybrid, kept by the connection", kept_ms);
    row("vector scan alone", scan_ms);
    row("row-by-row cosine scan (before)", old_scan_ms);
    row("rank_pool 40", pool40_ms);
    row("rank_pool 80", pool80_ms);
    // A ratio of two medians, not the median of per-query shares: 12 ms of scan against 40 ms of
    // hybrid prints 30.0%. It is set against the `once` engine because both use the same table;
    // the floor avoids a division by zero when there are no samples.
    std::printf("vector scan share of hybrid (p50): %.1f%%\n",
                100.0 * percentile(scan_ms, 0.5) / std::max(percentile(once_ms, 0.5), 1e-9));
    std::printf("no-vector order equals bm25: %zu/%zu\n", same, compared);
    std::printf("table scan equals the row-by-row scan (ids and score bits): %zu/%zu\n", same_scan, query_count);
    const double once_p50 = percentile(once_ms, 0.5);
    std::printf("target: hybrid retrieval, rows loaded once, p50 under 60 ms at %zu notes: %.1f ms %s\n", count,
                once_p50, once_p50 < 60.0 ? "met" : "MISSED");
    const double kept_p50 = percentile(kept_ms, 0.5);
    std::printf("target: hybrid retrieval on the kept vectors, p50 under 60 ms at %zu notes: %.1f ms %s\n", count,
                kept_p50, kept_p50 < 60.0 ? "met" : "MISSED");
    // Only a mismatch in order or scan hits gives status 1; a missed latency target is printed but
    // still exits with 0.
    return same == compared && same_scan == query_count ? 0 : 1;
}
