// Searching the dictation history: 10,000 and 100,000 takes of 50 words,
// a query that matches often and one that matches rarely, pages of 50,
// through HistoryStore::search and, in the same run, the same statement on a
// plain connection to the same file (every row read newest first and
// matched with LIKE). Prints milliseconds per page for both, checks that both
// answer the same ids in the same order, and says whether each query at
// 100,000 takes is under its 20 ms target.
//
//   bench_history_search [pages=20]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <quorvane_storage/dictation_history.hpp>

#include "dictation/history/history_store.hpp"

namespace {

namespace fs = std::filesystem;
namespace sql = quorvane_storage::dictation_history;
using quorvane::dictation::HistoryStore;
using Clock = std::chrono::steady_clock;

// Fills a throwaway database at each of two sizes and times the same first page read in two ways.
// Takes made by sentence go in through fill; main then opens a HistoryStore on the folder and a
// plain connection on the file, and runs each query through both in turn. Every pair of pages is
// compared id by id, and median condenses the timings into one printed row. The fill has to finish
// before the readers start, since its rows become visible to other connections only with the
// commit.
constexpr std::uint32_t kLimit = 50;

// Built once, on the first call, and shared by reference afterwards. It holds 416 entries, 16
// ordinary words and 400 numbered ones, so a take of 50 words contains Café with a chance of about
// 11 in 100.
const std::vector<std::string>& vocabulary() {
    static const std::vector<std::string> kWords = [] {
        std::vector<std::string> words{"meeting", "tomorrow", "Café", "the", "and", "project", "call", "note",
                                       "remember", "budget", "review", "draft", "email", "send", "crème", "plan"};
        for (int i = 0; i < 400; ++i) words.push_back("word" + std::to_string(i));
        return words;
    }();
    return kWords;
}

std::string sentence(std::mt19937& gen, std::size_t words, bool rare) {
    // Both bounds are inclusive, hence the minus one; without it an index one past the end could
    // be drawn.
    std::uniform_int_distribution<std::size_t> pick(0, vocabulary().size() - 1);
    std::string out;
    for (std::size_t i = 0; i < words; ++i) {
        if (i > 0) out += ' ';
        out += vocabulary()[pick(gen)];
    }
    // The vocabulary does not contain this word, so it occurs only in takes flagged rare, which
    // have 51 words instead of 50.
    if (rare) out += " zanzibar";
    return out;
}

// A failed open or insert ends the whole program, so main does not go on to time after either. The
// inserts share one transaction because SQLite would otherwise commit once per row.
void fill(const fs::path& db, std::size_t takes) {
    auto opened = quorvane::dictation::history::open(db);
    if (!opened) {
        std::fprintf(stderr, "open: %s\n", opened.error().display().c_str());
        std::exit(1);
    }
    auto& conn = *opened;
    std::mt19937 gen(46);
    (void)conn.execute_batch("BEGIN");
    for (std::size_t i = 0; i < takes; ++i) {
        sql::NewRow row;
        row.id = quorvane::dictation::history::uuid_text(*sql::random_bytes(conn));
        row.created_at = 1'700'000'000'000 + static_cast<std::int64_t>(i) * 60'000;
        // Marks takes 17, 5017, 10017 and so on: 2 of 10,000 and 20 of 100,000. Both counts are
        // below kLimit, so the rare query never fills its page and a newest-first scan cannot stop
        // early.
        row.raw_text = sentence(gen, 50, i % 5'000 == 17);
        row.cleaned_text = row.raw_text;
        row.delivered_text = row.raw_text;
        row.rules_text = row.raw_text;
        // Computed from the three texts above, so they must be set first.
        row.search_text = quorvane::dictation::history::search_text(row.raw_text, row.cleaned_text, row.delivered_text);
        row.stt_model = "whisper-base";
        row.stt_backend = "cpu";
        row.delivery = "inserted";
        if (auto put = sql::insert_row(conn, row); !put) {
            std::fprintf(stderr, "insert: %s\n", put.error().to_string().c_str());
            std::exit(1);
        }
    }
    (void)conn.execute_batch("COMMIT");
}

// Sorts its own copy. An even count gives the upper middle value, so 1, 2, 3, 4 yields 3. The list
// must not be empty, which the minimum of one page in main ensures.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int pages = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    constexpr double kTargetMs = 20.0;
    bool same_everywhere = true;
    std::vector<std::string> verdicts;
    const fs::path root = fs::temp_directory_path() / ("quorvane-bench-history-" + std::to_string(::getpid()));
    std::printf("%-8s %-6s %10s %14s %14s\n", "takes", "query", "rows", "store ms/page", "plain ms/page");
    for (const std::size_t takes : {std::size_t{10'000}, std::size_t{100'000}}) {
        const fs::path folder = root / std::to_string(takes);
        fs::create_directories(folder);
        const fs::path db = folder / "dictation.sqlite";
        fill(db, takes);
        HistoryStore store = HistoryStore::beside(folder);
        auto plain = quorvane_storage::Connection::open(db.string());
        if (!plain) return 1;
        for (const char* query : {"cafe", "zanzibar"}) {
            const auto pattern = quorvane::dictation::history::like_pattern(query);
            std::vector<double> through_store;
            std::vector<double> through_plain;
            std::size_t rows = 0;
            bool same = true;
            for (int p = 0; p < pages; ++p) {
                auto start = Clock::now();
                auto page = store.search(query, std::nullopt, kLimit);
                through_store.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
                if (!page) {
                    std::fprintf(stderr, "search: %s\n", page.error().display().c_str());
                    return 1;
                }
                rows = page->size();
                start = Clock::now();
                auto bare = sql::page_rows(*plain, pattern, std::nullopt, kLimit);
                through_plain.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
                if (!bare) return 1;
                same = same && bare->size() == page->size();
                // The sizes are compared first, so this walk never indexes past the shorter page,
                // and it stops at the first id that differs.
                for (std::size_t i = 0; same && i < page->size(); ++i) same = (*page)[i].id == (*bare)[i].id;
            }
            same_everywhere = same_everywhere && same;
            const char* kind = query[0] == 'c' ? "often" : "rarely";
            std::printf("%-8zu %-6s %10zu %14.3f %14.3f  %s\n", takes, kind, rows, median(through_store),
                        median(through_plain), same ? "same ids" : "DIFFERENT ids");
            if (takes == 100'000) {
                char line[160];
                std::snprintf(line, sizeof line, "target: search %s at 100000 takes under %.0f ms: %.3f ms %s", kind,
                              kTargetMs, median(through_store), median(through_store) < kTargetMs ? "met" : "MISSED");
                verdicts.emplace_back(line);
            }
        }
    }
    for (const std::string& line : verdicts) std::printf("%s\n", line.c_str());
    std::printf("target: the same ordered ids as the plain statement: %s\n", same_everywhere ? "met" : "MISSED");
    std::error_code ec;
    fs::remove_all(root, ec);
    // Only differing ids make the run fail here; a missed time target is printed but leaves the
    // exit code at 0.
    return same_everywhere ? 0 : 1;
}
