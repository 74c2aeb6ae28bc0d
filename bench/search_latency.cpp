// Search latency of the notebook's full-text index against plain FTS5 tables
// with unicode61 and trigram over the same corpus, and keyset paging of every
// entry filter against OFFSET paging. The notebook is searched through a
// read-only connection, as the application does; the repository's search runs
// beside the plain statement it replaced (every match joined and ordered) and
// beside FTS5's walk of the same matches counted alone, which no ranking
// through FTS5's public interface can undercut. Two more rows split the
// search: its ranking pass alone (run right after the search of the same
// query, so on what that search kept), and the whole search on a second
// reader that forgets before every query the phrase counts and row lengths
// earlier searches taught it (the first search after the notebook changed).
//
// 100,000 generated entries in nine languages; 1,000 queries (one to three
// words, two-character CJK substrings, short prefixes). For each index: p50
// and p95 latency, mean result count, index size, and the recall of the CJK
// substring queries against a scan of the texts.
//
//   bench_search_latency [entries=100000] [queries=1000] [walk=1]
//
// QV_BENCH_NOTEBOOK=path keeps the loaded notebook there and reuses it on the
// next run (for profiling one class without reloading); QV_BENCH_ONLY=words,
// cjk or prefixes times that query kind alone. The targets, search p95 under
// 5 ms at 100,000 entries and under 15 ms at 300,000, count as met only when
// every query answered the plain statement's ids in its order, on the
// search's reader and on the forgetful one.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>

#include <sqlite3.h>
#include <string>
#include <vector>

#include <quorvane_storage/filter.hpp>
#include <quorvane_storage/query.hpp>
#include <quorvane_storage/repository.hpp>
#include <quorvane_storage/setup.hpp>
#include <quorvane_storage/write.hpp>

#include "corpus.hpp"
#include "entry_columns.hpp"
#include "rank_pass.hpp"

using namespace quorvane_storage;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::int64_t kLimit = 100;

template <class R>
auto must(R&& result, const char* what) {
    if (!result) {
        std::fprintf(stderr, "bench_search_latency: %s failed: %s\n", what, result.error().to_string().c_str());
        std::exit(1);
    }
    if constexpr (!std::is_void_v<typename std::decay_t<R>::value_type>) return std::forward<R>(result).value();
}

domain::Uuid id_of(std::size_t n) {
    char text[64];  // room for any size_t, though the ids used stay 36 characters
    std::snprintf(text, sizeof text, "%08zX-0000-4000-8000-%012zX", n * 2654435761u % 0xFFFFFFFFu, n);
    return *domain::Uuid::parse(text);
}

domain::Timestamp minute(std::int64_t m) {
    return domain::Timestamp{std::chrono::sys_days{std::chrono::year{2025} / 1 / 1}} + std::chrono::minutes{m};
}

struct Query {
    std::string text;
    enum Kind { Words, CjkPair, Prefix } kind;
};

std::vector<Query> make_queries(const std::vector<std::string>& notes, std::size_t count) {
    bench_corpus::Rng rng{7};
    std::vector<Query> out;
    const auto& latin = bench_corpus::latin_words();
    const auto& cyrillic = bench_corpus::cyrillic_words();
    while (out.size() < count) {
        const std::size_t pick = rng.below(10);
        if (pick < 4) {
            std::string q;
            const std::size_t words = 1 + rng.below(3);
            const bool ru = rng.below(6) == 0;
            const auto& list = ru ? cyrillic : latin[rng.below(latin.size())];
            for (std::size_t w = 0; w < words; ++w) q += (w ? " " : "") + list[rng.below(list.size())];
            out.push_back({q, Query::Words});
        } else if (pick < 7) {
            // Two neighbouring CJK characters taken from a stored CJK note.
            for (;;) {
                const std::string& n = notes[rng.below(notes.size())];
                auto u32 = std::u32string();
                for (std::size_t at = 0; at < n.size();) {
                    unsigned char c = static_cast<unsigned char>(n[at]);
                    std::size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
                    char32_t cp = len == 1 ? c : c & (0xFF >> (len + 1));
                    for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (n[at + k] & 0x3F);
                    u32 += cp;
                    at += len;
                }
                if (u32.size() < 2) continue;
                const std::size_t at = rng.below(u32.size() - 1);
                auto cjk = [](char32_t c) { return (c >= 0x3040 && c <= 0x30FF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7A3); };
                if (!cjk(u32[at]) || !cjk(u32[at + 1])) continue;
                std::string q;
                bench_corpus::append_utf8(q, u32[at]);
                bench_corpus::append_utf8(q, u32[at + 1]);
                out.push_back({q, Query::CjkPair});
                break;
            }
        } else {
            const auto& list = latin[rng.below(latin.size())];
            const std::string& w = list[rng.below(list.size())];
            out.push_back({w.substr(0, std::min<std::size_t>(3, w.size())), Query::Prefix});
        }
    }
    return out;
}

// The plain tables are asked the words as typed: prefixes for unicode61, the
// words themselves for trigram (which needs three characters).
std::string plain_expression(const std::string& text, bool trigram) {
    std::string out;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find(' ', at);
        if (end == std::string::npos) end = text.size();
        std::string word = text.substr(at, end - at);
        if (!word.empty()) {
            if (!out.empty()) out += " AND ";
            out += "\"" + query::fts5_string(word) + "\"" + (trigram ? "" : "*");
        }
        at = end + 1;
    }
    return out;
}

struct Latency {
    double p50 = 0, p95 = 0, mean_results = 0, cjk_recall = 0;
};

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

std::vector<std::string> ids_matching(Connection& conn, const std::string& table, const std::string& expr,
                                      std::int64_t limit) {
    auto stmt = must(Statement::prepare(conn, "SELECT \"entry\".\"id\" FROM \"entry\" JOIN \"" + table + "\" ON \"" +
                                                  table + "\".\"rowid\" = \"entry\".\"rowid\" WHERE \"" + table +
                                                  "\" MATCH ?1 ORDER BY bm25(\"" + table +
                                                  "\") ASC, \"entry\".\"id\" ASC LIMIT ?2"),
                     "prepare");
    must(stmt.bind(1, expr), "bind");
    must(stmt.bind(2, limit), "bind");
    std::vector<std::string> out;
    while (true) {
        auto more = stmt.step();
        if (!more || !*more) break;  // an expression a table cannot parse finds nothing
        out.push_back(stmt.row().text(0).value());
    }
    return out;
}

// The statement the repository's search replaced: every match joined to
// "entry" and ordered before the limit.
std::vector<repository::Entry> plain_statement_search(Connection& conn, const std::string& expr, std::int64_t limit) {
    auto stmt = must(Statement::prepare(conn, "SELECT " + std::string(repository::ENTRY_COLUMNS) +
                                                  " FROM \"entry\" JOIN \"entry_ft\" ON \"entry_ft\".\"rowid\" ="
                                                  " \"entry\".\"rowid\" WHERE \"entry_ft\" MATCH ?1 ORDER BY"
                                                  " bm25(\"entry_ft\") ASC, \"entry\".\"id\" ASC LIMIT ?2"),
                     "prepare");
    must(stmt.bind(1, expr), "bind");
    must(stmt.bind(2, limit), "bind");
    return must(collect<repository::Entry>(stmt, repository::row_to_entry), "plain search");
}

// FTS5's own walk over the matches with nothing computed per row: the floor
// under any ranking of them through its public interface.
std::size_t count_matching(Connection& conn, const std::string& expr) {
    auto stmt = must(Statement::prepare(conn, "SELECT count(*) FROM \"entry_ft\" WHERE \"entry_ft\" MATCH ?1"), "prepare");
    must(stmt.bind(1, expr), "bind");
    must(stmt.step(), "count");
    return static_cast<std::size_t>(stmt.row().integer(0).value());
}

std::int64_t index_bytes(Connection& conn, const std::string& table) {
    auto stmt = must(Statement::prepare(conn, "SELECT SUM(pgsize) FROM dbstat WHERE name LIKE ?1 || '_%'"), "dbstat");
    must(stmt.bind(1, table), "bind");
    must(stmt.step(), "dbstat");
    return stmt.row().optional_integer(0).value().value_or(0);
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t count = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100000;
    const std::size_t query_count = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 1000;
    const bool walk = argc > 3 ? std::atoi(argv[3]) != 0 : true;
    const char* kept = std::getenv("QV_BENCH_NOTEBOOK");
    const char* only = std::getenv("QV_BENCH_ONLY");
    const auto dir = std::filesystem::temp_directory_path() / ("qv-bench-search-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string path = kept ? std::string(kept) : (dir / "quorvane.db").string();
    const bool reuse = kept && std::filesystem::exists(path);
    Connection conn = must(setup::open(path, setup::Role::Writer), "open");

    // ------------------------------------------------------------ corpus
    const auto notes = bench_corpus::notes(count, 2026);
    std::vector<domain::Uuid> categories;
    for (std::size_t c = 0; c < 8; ++c) categories.push_back(id_of(1000000 + c));
    bench_corpus::Rng rng{99};
    const auto load_start = Clock::now();
    if (!reuse) must(write(conn,
               [&](Connection& c) -> StorageResult<void> {
                   for (std::size_t i = 0; i < count; ++i) {
                       auto e = repository::Entry::make(id_of(i), notes[i], minute(static_cast<std::int64_t>(i / 3)));
                       e.updatedAt = minute(static_cast<std::int64_t>(i / 3 + rng.below(5000)));
                       e.kind = static_cast<domain::EntryKind>(rng.below(3));
                       if (e.kind != domain::EntryKind::Note || rng.below(10) == 0) {
                           e.dueDate = minute(static_cast<std::int64_t>(rng.below(count / 2)));
                       }
                       e.done = rng.below(3) == 0;
                       e.isPinned = rng.below(50) == 0;
                       if (rng.below(4) != 0) e.categoryID = categories[rng.below(categories.size())];
                       QV_TRY_VOID(repository::upsert(c, e));
                   }
                   return {};
               }),
         "load");
    const double load_seconds = std::chrono::duration<double>(Clock::now() - load_start).count();
    for (const char* t : {"unicode61", "trigram"}) {
        if (reuse) break;
        const std::string table = std::string("plain_") + t;
        must(conn.execute_batch("CREATE VIRTUAL TABLE \"" + table + "\" USING fts5(text, tokenize='" + t +
                                "', content='entry'); INSERT INTO \"" + table + "\"(\"" + table +
                                "\") VALUES('rebuild')"),
             "plain index");
    }

    Connection reader =
        must(Connection::open(path, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX), "open the reader");
    must(setup::configure(reader), "configure the reader");
    // The search again on a connection that forgets before every query what
    // earlier walks taught it, so that nothing learned from another query of
    // the bench helps it.
    Connection forgetful =
        must(Connection::open(path, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX), "open the forgetful reader");
    must(setup::configure(forgetful), "configure the forgetful reader");

    // ------------------------------------------------------------ search
    auto queries = make_queries(notes, query_count);
    if (only) {
        const std::string kind = only;
        const Query::Kind keep = kind == "words" ? Query::Words : kind == "cjk" ? Query::CjkPair : Query::Prefix;
        std::erase_if(queries, [keep](const Query& q) { return q.kind != keep; });
    }
    struct Index {
        const char* label;
        std::string table;
        std::vector<double> ms;
        std::vector<double> by_kind[3];
        std::size_t results = 0;
        double recall_found = 0;
        std::size_t recall_queries = 0;
    } indexes[] = {{"quorvane_multilingual", "entry_ft", {}, {}, 0, 0, 0},
                   {"  plain statement", "entry_ft (plain)", {}, {}, 0, 0, 0},
                   {"  matches counted", "entry_ft (count)", {}, {}, 0, 0, 0},
                   {"  ranking pass alone", "entry_ft (rank)", {}, {}, 0, 0, 0},
                   {"  nothing kept", "entry_ft (cold)", {}, {}, 0, 0, 0},
                   {"unicode61", "plain_unicode61", {}, {}, 0, 0, 0},
                   {"trigram", "plain_trigram", {}, {}, 0, 0, 0}};

    // Warm the page cache and the vocabulary memo once.
    (void)query::match_expression_in(reader, "猫", false);
    (void)query::match_expression_in(forgetful, "猫", false);
    // Each query runs on every index in turn, so that none of them
    // warms the page cache for the others. The search's pages are kept to be
    // compared with the plain statement's after the timing.
    std::size_t differing = 0;
    for (const auto& q : queries) {
        std::vector<repository::Entry> pages[3];
        for (auto& index : indexes) {
            const bool ours = index.table == "entry_ft";
            const bool replaced = index.table == "entry_ft (plain)";
            const bool counted = index.table == "entry_ft (count)";
            const bool ranked = index.table == "entry_ft (rank)";
            const bool cold = index.table == "entry_ft (cold)";
            if (cold) ranking::forget_kept(forgetful);
            const auto start = Clock::now();
            std::size_t found = 0;
            if (ranked) {
                auto expr = must(query::match_expression_in(reader, q.text, false), "match expression");
                if (expr) {
                    must(reader.execute_batch("SAVEPOINT \"bench_rank\""), "savepoint");
                    found = std::min<std::size_t>(must(ranking::best_matches(reader, *expr, kLimit), "rank").size(),
                                                  kLimit);
                    must(reader.execute_batch("RELEASE \"bench_rank\""), "release");
                }
            } else if (cold) {
                auto expr = must(query::match_expression_in(forgetful, q.text, false), "match expression");
                if (expr) {
                    pages[2] = must(repository::search(forgetful, *expr, kLimit), "search");
                    found = pages[2].size();
                }
            } else if (counted) {
                auto expr = must(query::match_expression_in(reader, q.text, false), "match expression");
                if (expr) found = std::min<std::size_t>(count_matching(reader, *expr), kLimit);
            } else if (ours || replaced) {
                auto expr = must(query::match_expression_in(reader, q.text, false), "match expression");
                if (expr) {
                    pages[ours ? 0 : 1] = ours ? must(repository::search(reader, *expr, kLimit), "search")
                                               : plain_statement_search(reader, *expr, kLimit);
                    found = pages[ours ? 0 : 1].size();
                }
            } else {
                found =
                    ids_matching(reader, index.table, plain_expression(q.text, index.table == "plain_trigram"), kLimit)
                        .size();
            }
            const double elapsed = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            index.ms.push_back(elapsed);
            index.by_kind[q.kind].push_back(elapsed);
            index.results += found;
        }
        std::vector<std::string> ids[3];
        for (int road = 0; road < 3; ++road) {
            for (const auto& e : pages[road]) ids[road].push_back(e.id.text());
        }
        differing += ids[0] != ids[1] || ids[2] != ids[1];
    }

    // Recall of the CJK substring queries: every note whose text holds the pair.
    for (const auto& q : queries) {
        if (q.kind != Query::CjkPair) continue;
        std::set<std::string> truth;
        for (std::size_t i = 0; i < count; ++i) {
            if (notes[i].find(q.text) != std::string::npos) truth.insert(id_of(i).text());
        }
        if (truth.empty()) continue;
        for (auto& index : indexes) {
            std::vector<std::string> got;
            if (index.table.starts_with("entry_ft (")) continue;
            if (index.table == "entry_ft") {
                auto expr = must(query::match_expression_in(reader, q.text, false), "match expression");
                if (expr) got = ids_matching(conn, "entry_ft", *expr, -1);
            } else {
                got = ids_matching(conn, index.table, plain_expression(q.text, index.table == "plain_trigram"), -1);
            }
            std::size_t hit = 0;
            for (const auto& id : got) hit += truth.count(id);
            index.recall_found += static_cast<double>(hit) / static_cast<double>(truth.size());
            ++index.recall_queries;
        }
    }

    std::printf("%zu entries (loaded in %.1f s), %zu queries, limit %lld\n\n", count, load_seconds, queries.size(),
                static_cast<long long>(kLimit));
    const auto& unicode61 = *std::find_if(std::begin(indexes), std::end(indexes),
                                          [](const Index& index) { return index.table == "plain_unicode61"; });
    const double unicode61_p95 = percentile(unicode61.ms, 0.95);
    std::printf("%-24s %9s %9s %12s %11s %12s %14s\n", "index", "p50 ms", "p95 ms", "mean found", "index MiB",
                "CJK recall", "p95/unicode61");
    for (auto& index : indexes) {
        const bool replaced = index.table.starts_with("entry_ft (");
        const double recall = index.recall_queries ? 100.0 * index.recall_found / index.recall_queries : 0;
        const double p95 = percentile(index.ms, 0.95);
        std::printf("%-24s %9.3f %9.3f %12.1f %11.2f %11.1f%% %13.2fx\n", index.label, percentile(index.ms, 0.5), p95,
                    static_cast<double>(index.results) / queries.size(),
                    replaced ? 0.0 : index_bytes(conn, index.table) / 1048576.0, recall,
                    unicode61_p95 > 0 ? p95 / unicode61_p95 : 0);
    }
    std::printf("\np95 ms by query kind    %12s %12s %12s\n", "words", "CJK pairs", "prefixes");
    for (auto& index : indexes) {
        std::printf("%-24s %12.3f %12.3f %12.3f\n", index.label, percentile(index.by_kind[0], 0.95),
                    percentile(index.by_kind[1], 0.95), percentile(index.by_kind[2], 0.95));
    }
    const double p95 = percentile(indexes[0].ms, 0.95);
    const double replaced_p95 = percentile(indexes[1].ms, 0.95);
    std::printf("search against FTS5's walk of the same matches, counted alone: p50 %.2fx, p95 %.2fx\n",
                percentile(indexes[2].ms, 0.5) > 0 ? percentile(indexes[0].ms, 0.5) / percentile(indexes[2].ms, 0.5) : 0,
                percentile(indexes[2].ms, 0.95) > 0 ? p95 / percentile(indexes[2].ms, 0.95) : 0);
    std::printf("\nsearch against the plain statement: %.2fx its p95; the same ids in the same order on %zu of %zu"
                " queries\n",
                replaced_p95 > 0 ? p95 / replaced_p95 : 0, queries.size() - differing, queries.size());
    // The targets hold at the two sizes they were set for.
    const struct {
        std::size_t entries;
        const char* label;
        double ms;
    } targets[] = {{100000, "100,000", 5}, {300000, "300,000", 15}};
    bool targeted = false;
    for (const auto& t : targets) {
        if (t.entries != count) continue;
        targeted = true;
        std::printf("target: search p95 at %s notes under %.0f ms %s (%.3f ms; the plain statement %.3f ms, %s ids)\n",
                    t.label, t.ms, p95 < t.ms && differing == 0 ? "met" : "MISSED", p95, replaced_p95,
                    differing == 0 ? "the same" : "differing");
    }
    if (!targeted) std::printf("target: none at %zu notes (set at 100,000 and 300,000)\n", count);

    // ------------------------------------------------------------ after a save
    // A one-character CJK search is expanded from the vocabulary; the first
    // one after a save must cost what the later ones cost.
    std::vector<double> first_ms, later_ms;
    for (std::size_t round = 0; round < (kept ? 0 : 5); ++round) {
        must(write(conn,
                   [&](Connection& c) -> StorageResult<void> {
                       return repository::upsert(
                           c, repository::Entry::make(id_of(count + round), "猫と散歩 after a save", minute(0)));
                   }),
             "save");
        for (int pass = 0; pass < 2; ++pass) {
            const auto start = Clock::now();
            auto expr = must(query::match_expression_in(reader, "猫", false), "match expression");
            if (expr) must(repository::search(reader, *expr, kLimit), "search");
            (pass == 0 ? first_ms : later_ms)
                .push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        }
    }
    const double first = percentile(first_ms, 0.5), later = percentile(later_ms, 0.5);
    if (kept) {
        std::printf("one-character CJK search after a save: not timed on a kept notebook\n");
    } else {
        std::printf("one-character CJK search, median of 5 saves: first after a save %.3f ms, then %.3f ms (%.2fx)\n",
                    first, later, later > 0 ? first / later : 0);
    }

    // ------------------------------------------------------------ paging
    using filter::EntryFilter;
    const auto now = minute(static_cast<std::int64_t>(count / 6));
    struct Walk {
        const char* label;
        EntryFilter filter;
    } walks[] = {
        {"all", EntryFilter::All{}},
        {"day", EntryFilter::Day{minute(1000), minute(2440)}},
        {"range", EntryFilter::Range{minute(0), minute(static_cast<std::int64_t>(count / 6))}},
        {"category", EntryFilter::InCategory{categories[0]}},
        {"no category", EntryFilter::InCategory{std::nullopt}},
        {"reminders upcoming", EntryFilter::RemindersUpcoming{}},
        {"reminders past", EntryFilter::RemindersPast{}},
        {"todos open", EntryFilter::TodosOpen{}},
        {"todos done", EntryFilter::TodosDone{}},
        {"pinned", EntryFilter::Pinned{}},
        {"matching", EntryFilter::Matching{*query::match_expression("milk", false)}},
        {"kind", EntryFilter::Kind{domain::EntryKind::Reminder}},
        {"all of", EntryFilter::AllOf{{EntryFilter::InCategory{categories[1]}, EntryFilter::TodosOpen{}}}},
    };
    constexpr std::int64_t kPage = 50;
    if (!walk) {
        std::filesystem::remove_all(dir);
        return 0;
    }
    std::printf("\nwalk of every filter, pages of %lld (OFFSET: up to 100 pages timed across the walk, scaled)\n",
                static_cast<long long>(kPage));
    std::printf("%-20s %9s %8s %12s %12s %8s %14s\n", "filter", "entries", "pages", "keyset ms", "offset ms", "ratio",
                "page / all");
    double all_page_ms = 0;  // the "all" walk comes first
    for (const auto& w : walks) {
        std::size_t seen = 0, pages = 0;
        std::optional<filter::PageCursor> cursor;
        auto start = Clock::now();
        for (;;) {
            auto page = must(filter::page(conn, w.filter, cursor, kPage, false, now), "page");
            if (page.empty()) break;
            seen += page.size();
            ++pages;
            cursor = filter::PageCursor::after(page.back());
        }
        const double keyset_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();

        filter::Predicate p = w.filter.predicate(false, now);
        p.sql = filter::renumber(p.sql, 1).first;
        auto stmt = must(Statement::prepare(conn, "SELECT " + std::string(repository::ENTRY_COLUMNS) +
                                                      " FROM \"entry\" WHERE (" + p.sql +
                                                      ") ORDER BY \"createdAt\" DESC, \"id\" DESC LIMIT " +
                                                      std::to_string(kPage) + " OFFSET ?" +
                                                      std::to_string(p.values.size() + 1)),
                         "offset");
        // OFFSET pages cost more the deeper they lie: time up to 100 pages
        // spread evenly over the walk and scale to the whole walk.
        const std::size_t step = std::max<std::size_t>(1, (pages + 99) / 100);
        std::size_t sampled = 0;
        start = Clock::now();
        for (std::size_t page = 0; page < pages; page += step) {
            ++sampled;
            stmt.reset();
            auto values = p.values;
            values.emplace_back(static_cast<std::int64_t>(page) * kPage);
            must(stmt.bind_all(values), "bind");
            must(collect<repository::Entry>(stmt, repository::row_to_entry), "offset page");
        }
        const double offset_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count() *
                                 static_cast<double>(pages) / static_cast<double>(std::max<std::size_t>(sampled, 1));
        const double page_ms = pages ? keyset_ms / static_cast<double>(pages) : 0;
        if (all_page_ms == 0) all_page_ms = page_ms;
        std::printf("%-20s %9zu %8zu %12.1f %12.1f %7.1fx %13.1fx\n", w.label, seen, pages, keyset_ms, offset_ms,
                    keyset_ms > 0 ? offset_ms / keyset_ms : 0, all_page_ms > 0 ? page_ms / all_page_ms : 0);
    }
    std::filesystem::remove_all(dir);
    return 0;
}
