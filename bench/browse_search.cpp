// The browse search box at 100,000 notes: queries typed a character at a
// time at 8 characters a second (one with a misspelling), each keystroke an
// "entries_search" through the bridge and its turn, beside the same FTS5
// MATCH and COUNT in plain SQL; then searches that find nothing (the
// spelling fix's walk), beside the plain way of making that fix (every
// text read, counted and walked), before and after a few notes are edited,
// with the same fix checked for each; then the UTF-16 range conversion of
// 100 snippets.
//
//   browse_search [notes]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <quorvane_ask/browse/search.hpp>
#include <quorvane_ask/search/spell.hpp>
#include <quorvane_storage/entry_texts.hpp>
#include <quorvane_storage/query.hpp>
#include <quorvane_storage/repository.hpp>
#include <quorvane_storage/write.hpp>
#include <string>
#include <thread>
#include <vector>

#include "ask/ask_state.hpp"
#include "browse/bridge.hpp"
#include "browse/utf16_ranges.hpp"
#include "corpus.hpp"
#include "state/notebook_state.hpp"

using namespace quorvane_storage;
using Clock = std::chrono::steady_clock;

namespace {

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Stays at zero for both when there were no samples.
struct Spread {
    double p50 = 0, p95 = 0;
};

// Takes the samples by value because it sorts them. The index is p times the count, cut to a whole
// number: 19 samples give index 9 for p50 and 18 for p95. Below 20 samples p95 is therefore simply
// the slowest one, which holds for the timings taken after the edits.
Spread spread(std::vector<double> v) {
    if (v.empty()) return {};
    std::sort(v.begin(), v.end());
    const auto at = [&](double p) {
        return v[std::min(v.size() - 1, static_cast<std::size_t>(p * v.size()))];
    };
    return {at(0.50), at(0.95)};
}

// Writes n as twelve hex digits in the last group, so 255 ends in 0000000000FF. The same n gives
// the same id, which is how the edit step below replaces notes that were loaded earlier. The parse
// result is used unchecked, so the text must stay a well-formed UUID.
domain::Uuid id_of(std::size_t n) {
    char text[40];
    std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012zX", n);
    return *domain::Uuid::parse(text);
}

// The same full-text work in plain SQL: the 200 best rowids and the count.
void plain_match_and_count(Connection& conn, const std::string& expression) {
    // bm25 gives better matches smaller values, so the ascending order puts the best first, and
    // every match has to be scored before the limit applies.
    for (const char* sql : {"SELECT \"rowid\" FROM \"entry_ft\" WHERE \"entry_ft\" MATCH ?1 ORDER "
                            "BY bm25(\"entry_ft\") "
                            "LIMIT 200",
                            "SELECT COUNT(*) FROM \"entry_ft\" WHERE \"entry_ft\" MATCH ?1"}) {
        auto stmt = Statement::prepare(conn, sql);
        if (!stmt || !stmt->bind(1, expression)) continue;
        // Rows are stepped to the end without reading a column, as stepping is what makes SQLite
        // do the search.
        while (true) {
            auto more = stmt->step();
            if (!more || !*more) break;
        }
    }
}

}  // namespace

// Runs the phases in a fixed order on one notebook: load, searches that find nothing, edits and
// the same searches again, typed queries, then range conversion. A failed open or load ends the
// run with 1; a missed target is only printed and still returns 0.
int main(int argc, char** argv) {
    const std::size_t count = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100000;
    // The process id in the name keeps runs going on at the same time out of each other's
    // database.
    const auto dir =
        std::filesystem::temp_directory_path() / ("qv-bench-browse-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    auto opened = quorvane::state::NotebookState::open(dir / "quorvane.db");
    if (!opened) {
        std::fprintf(stderr, "browse_search: open failed: %s\n", opened.error().display().c_str());
        return 1;
    }
    auto& notebook = **opened;
    const auto notes = bench_corpus::notes(count, 2026);
    auto loaded = notebook.with_conn([&](Connection& conn) {
        return quorvane_storage::write(conn, [&](Connection& c) -> StorageResult<void> {
            for (std::size_t i = 0; i < count; ++i) {
                // Each note is dated one minute after the one before, so no two share a time: of
                // 100,000 notes the last falls on 11 March 2025 at 10:39.
                const auto at =
                    domain::Timestamp{std::chrono::sys_days{std::chrono::year{2025} / 1 / 1}} +
                    std::chrono::minutes{static_cast<std::int64_t>(i)};
                QV_TRY_VOID(repository::upsert(c, repository::Entry::make(id_of(i), notes[i], at)));
            }
            return {};
        });
    });
    if (!loaded) {
        std::fprintf(stderr, "browse_search: load failed: %s\n",
                     loaded.error().to_string().c_str());
        return 1;
    }
    quorvane::ask::AskState ask;  // no pack: keyword search, as while models load

    // Searches that find nothing: the first makes the vocabulary, the rest
    // walk it; the plain way reads, counts and walks every text each time.
    const std::vector<std::string> nothing = {"garden watr plants", "meetnig tomorow",
                                              "reunoin proyceto", "xylophone quartet"};
    // An absent field and a null one both mean that no fix was offered, which lets the answer be
    // compared directly with the optional from `plain_fix`.
    const auto fix_of = [](const nlohmann::ordered_json& answer) -> std::optional<std::string> {
        const auto at = answer.find("didYouMean");
        if (at == answer.end() || at->is_null()) return std::nullopt;
        return at->get<std::string>();
    };
    // Rebuilds the vocabulary from every text on each call and keeps nothing between calls, so it
    // serves both as the slow baseline and as the expected answer. It uses the bridge's own word
    // length limit and passes the result through `offered_suggestion`. A failed read gives no fix.
    const auto plain_fix = [&](const std::string& q) {
        return notebook.with_reader([&](Connection& conn) -> std::optional<std::string> {
            auto texts = quorvane_storage::entry_texts::every_text(conn);
            if (!texts) return std::nullopt;
            namespace spell = quorvane_ask::search::spell;
            return quorvane_ask::browse::offered_suggestion(
                q, spell::suggest(
                       q, spell::vocabulary(*texts, quorvane_ask::browse::kVocabularyWordLength)));
        });
    };
    // Counts fixes that agree with the plain way; the target below is met only if all compared
    // ones do.
    std::size_t same_fix = 0, compared = 0;
    double first_ms = 0;
    std::vector<double> empty_ms, empty_plain_ms, edited_ms;
    // Times each query once through the bridge and adds the time to `into`. With `with_plain` it
    // then works out the expected fix separately, outside the bridge's timing.
    const auto nothing_round = [&](std::vector<double>& into, bool with_plain) {
        for (const auto& q : nothing) {
            const auto start = Clock::now();
            auto answer = quorvane::browse::search(notebook, ask, q);
            const double ms = ms_since(start);
            // Zero means that no search has been timed yet. The very first one builds the
            // vocabulary, so it is kept apart and would otherwise distort the spread of the later
            // ones.
            if (first_ms == 0)
                first_ms = ms;
            else
                into.push_back(ms);
            if (!with_plain || !answer) continue;
            const auto plain_start = Clock::now();
            const auto matches = answer->find("matches");
            const bool matched = matches != answer->end() && !matches->empty();
            // A search that matched something should offer no fix, so the plain walk runs only
            // when there are no matches.
            const auto expected = matched ? std::nullopt : plain_fix(q);
            empty_plain_ms.push_back(ms_since(plain_start));
            ++compared;
            if (fix_of(*answer) == expected)
                ++same_fix;
            else
                std::printf("  DIFFERENT fix for \"%s\"\n", q.c_str());
        }
    };
    // Five rounds of four queries give 19 later timings besides the first. The costly plain way
    // joins only the first two rounds.
    for (int round = 0; round < 5; ++round) nothing_round(empty_ms, round < 2);
    // A few notes edited (one gains the word a fix should now find), then
    // the same searches: the vocabulary follows the edits.
    auto edited = notebook.with_conn([&](Connection& conn) {
        return quorvane_storage::write(conn, [&](Connection& c) -> StorageResult<void> {
            // The ids are those of loaded notes, so these upserts change notes instead of adding
            // them. With 100,000 notes, i = 1 gives note 997 the text of note 62. Note 0 gets the
            // misspelt words that "xylophone quartet" can now be led to.
            for (std::size_t i = 0; i < 20; ++i) {
                auto entry = repository::Entry::make(
                    id_of(i * 997 % count),
                    i == 0 ? "xylofone kwartet rehearsal" : notes[(i + 1) * 31 % count],
                    domain::Timestamp{std::chrono::sys_days{std::chrono::year{2026} / 1 / 1}});
                QV_TRY_VOID(repository::upsert(c, entry));
            }
            return {};
        });
    });
    if (!edited) std::fprintf(stderr, "browse_search: edit failed\n");
    // `first_ms` is already set, so all twelve timings go to `edited_ms`, including the first
    // search after the edits, which has to take them in.
    for (int round = 0; round < 3; ++round) nothing_round(edited_ms, round < 2);
    const Spread empty = spread(empty_ms), empty_plain = spread(empty_plain_ms),
                 after_edit = spread(edited_ms);
    std::printf("browse_search over %zu notes, searches that find nothing (%zu queries)\n", count,
                nothing.size());
    std::printf("  %-34s %10.2f\n", "first one (makes the vocabulary)", first_ms);
    std::printf("  %-34s %10.2f %10.2f\n", "later ones", empty.p50, empty.p95);
    std::printf("  %-34s %10.2f %10.2f\n", "after 20 notes edited", after_edit.p50, after_edit.p95);
    std::printf("  %-34s %10.2f %10.2f\n", "plain: read, count and walk", empty_plain.p50,
                empty_plain.p95);
    std::printf("  same fix as the plain way: %zu of %zu\n", same_fix, compared);
    // Judged on the slower of the two p95 values. The first search is printed above but does not
    // count towards the target.
    const double worst = std::max(empty.p95, after_edit.p95);
    std::printf(
        "target: a search that finds nothing under 100 ms: %s (p95 %.2f ms, %.2f ms after edits)\n",
        worst < 100 && same_fix == compared ? "met" : "MISSED", empty.p95, after_edit.p95);

    // Each keystroke's search runs on its own thread, as the page's requests
    // do on the blocking pool; the turn drops those a newer one overtook.
    const std::vector<std::string> typed = {"meeting tomorrow", "garden watr plants",
                                            "reunión proyecto", "project review friday"};
    std::vector<double> bridge_ms, plain_ms;
    std::size_t issued = 0, ran = 0, cancelled = 0;
    std::mutex tally;
    for (const auto& phrase : typed) {
        std::vector<std::thread> inflight;
        for (std::size_t n = 1; n <= phrase.size(); ++n) {
            const std::string query = phrase.substr(0, n);
            if ((static_cast<unsigned char>(query.back()) & 0xC0) == 0x80)
                continue;  // mid-character
            ++issued;
            // The query is copied into the thread because the loop's string is gone before the
            // search may end. The names captured by reference outlive the threads, which are
            // joined below.
            inflight.emplace_back([&, query] {
                const auto start = Clock::now();
                auto answer = quorvane::browse::search(notebook, ask, query);
                const double ms = ms_since(start);
                // Taken after the time is read, so waiting for another thread's tally is not
                // counted as search time.
                std::lock_guard lock(tally);
                // An overtaken search adds to its count but not to the timings, as its short time
                // would flatter the spread. Each thread raises exactly one of the two counts, so
                // they add up to `issued`.
                if (answer && (*answer)["outcome"] == "cancelled") {
                    ++cancelled;
                } else {
                    ++ran;
                    bridge_ms.push_back(ms);
                }
            });
            // 125 ms is one keystroke at 8 a second. The wait does not depend on the search, so
            // one that takes longer is still running when the next starts.
            std::this_thread::sleep_for(std::chrono::milliseconds(125));
        }
        // Waits for the phrase's searches before the plain SQL is timed, so the two do not
        // compete, and before the tallies are read at the end.
        for (auto& t : inflight) t.join();
        notebook.with_reader([&](Connection& conn) {
            for (std::size_t n = 2; n <= phrase.size(); ++n) {
                const auto expression = query::match_expression(phrase.substr(0, n), false);
                if (!expression) continue;
                // The clock starts once the expression is built, so only the two SQL statements
                // are timed.
                const auto start = Clock::now();
                plain_match_and_count(conn, *expression);
                plain_ms.push_back(ms_since(start));
            }
            return 0;
        });
    }
    const Spread bridge = spread(bridge_ms), plain = spread(plain_ms);
    std::printf("browse_search over %zu notes, typed at 8 characters a second\n", count);
    std::printf("  %-34s %10s %10s\n", "", "p50 ms", "p95 ms");
    std::printf("  %-34s %10.2f %10.2f\n", "entries_search (bridge)", bridge.p50, bridge.p95);
    std::printf("  %-34s %10.2f %10.2f\n", "plain FTS5 MATCH + COUNT", plain.p50, plain.p95);
    std::printf("  searches issued %zu, ran %zu, cancelled by a newer one %zu\n", issued, ran,
                cancelled);

    // 100 snippets of mixed scripts with a range every few clusters.
    std::vector<std::pair<std::string, std::vector<quorvane_ask::browse::Range>>> snippets;
    for (std::size_t i = 0; i < 100; ++i) {
        const std::string& text = notes[i * 37 % notes.size()];
        // The table holds one entry more than the text has clusters, hence the subtraction.
        const std::size_t clusters = quorvane::browse::grapheme_table(text).size() - 1;
        std::vector<quorvane_ask::browse::Range> ranges;
        // Three clusters are marked at every eleventh one, and a range must fit whole: 25 clusters
        // give 0 to 3, 11 to 14 and 22 to 25, while 24 lose the last.
        for (std::size_t at = 0; at + 3 <= clusters; at += 11) ranges.push_back({at, at + 3});
        snippets.emplace_back(text, std::move(ranges));
    }
    // The snippets and their ranges are ready before the clock starts. A hundred passes are timed
    // and both the time and the range count divided by 100; summing the sizes also keeps the
    // results in use.
    const auto start = Clock::now();
    std::size_t converted = 0;
    for (int round = 0; round < 100; ++round)
        for (const auto& [text, ranges] : snippets)
            converted += quorvane::browse::utf16_ranges(text, ranges)->size();
    std::printf("  utf16_ranges over 100 snippets: %.3f ms per pass (%zu ranges)\n",
                ms_since(start) / 100.0, converted / 100);
    std::filesystem::remove_all(dir);
    return 0;
}
