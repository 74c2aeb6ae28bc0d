// Every shipped document loads through every reader and every stored
// pattern compiles, so no defect waits for a user's first question; and
// concurrent first callers share one parse per document.
#include <gtest/gtest.h>

#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "dates/window.hpp"
#include "document/embedded.hpp"
#include "document/lazy.hpp"
#include "intent/router/function_words.hpp"
#include "planner/bare_window.hpp"
#include "planner/completed_items.hpp"
#include "planner/conversation.hpp"
#include "planner/normalize.hpp"
#include "planner/periods.hpp"
#include "planner/phrases.hpp"
#include "planner/status_columns.hpp"
#include "planner/topic_terms.hpp"
#include "planner/v2.hpp"
#include "planner/v2_patterns.hpp"
#include "planner/vocab.hpp"
#include "quorvane_ask/dates/label.hpp"
#include "quorvane_ask/localization/detect.hpp"
#include "quorvane_ask/localization/pack.hpp"
#include "quorvane_ask/readall/table.hpp"
#include "rerank/change_cues.hpp"

namespace {

namespace document = quorvane_ask::document;

// Each getter, and the cell that counts its builds. A later document adds
// its getter here.
struct Reader {
    // The key under which builds are counted. It must be the name the getter itself counts under,
    // or the difference of exactly one build checked below does not come out.
    const char* cell;
    const char* document;
    // A plain function pointer, so the lambdas in the table cannot capture. The result is thrown
    // away: calling the getter is what builds the cell, and text such as "x" is only there because
    // that getter wants an argument.
    void (*use)();
};
const Reader kReaders[] = {
    {"planner-phrases", "data/planner-phrases.json", [] { (void)quorvane_ask::planner::phrases(); }},
    {"period-regexes", "data/planner-phrases.json", [] { (void)quorvane_ask::planner::periods::regexes(); }},
    {"informal-rewrites", "data/planner-phrases.json", [] { (void)quorvane_ask::planner::normalize::normalized("tmr"); }},
    {"noted-recap-excluded", "data/planner-phrases.json", [] { (void)quorvane_ask::planner::noted_recap_excluded_tokens(); }},
    {"recap-strippers", "data/planner-phrases.json", [] { (void)quorvane_ask::planner::recap_strippers(); }},
    {"period-scoped-strippers", "data/planner-phrases.json", [] { (void)quorvane_ask::planner::period_scoped_strippers(); }},
    {"bare-window-strip-phrases", "data/planner-phrases.json", [] { (void)quorvane_ask::planner::bare_window::strip_periods("x"); }},
    {"bare-window-cjk-fillers", "data/planner-phrases.json", [] { (void)quorvane_ask::planner::bare_window::strip_cjk_fillers("x"); }},
    {"bare-window-fillers", "data/vocab.json", [] { (void)quorvane_ask::planner::bare_window::filler_sets(); }},
    {"vocab", "data/vocab.json", [] { (void)quorvane_ask::planner::vocab(); }},
    {"function-words", "data/vocab.json", [] { (void)quorvane_ask::intent::router::function_words::words(); }},
    {"months", "data/months.json", [] { (void)quorvane_ask::dates::window::months(); }},
    {"date-regexes", "data/months.json", [] { (void)quorvane_ask::dates::window::regexes(); }},
    {"planner-v2", "data/planner-v2.json", [] { (void)quorvane_ask::planner::v2::v2_phrases(); }},
    {"v2-notebook-patterns", "data/planner-v2.json", [] { (void)quorvane_ask::planner::v2::notebook_patterns(); }},
    {"v2-aggregate-patterns", "data/planner-v2.json", [] { (void)quorvane_ask::planner::v2::aggregate_patterns(); }},
    {"v2-event-count-patterns", "data/planner-v2.json", [] { (void)quorvane_ask::planner::v2::event_count_patterns(); }},
    {"v2-cjk-event-readers", "data/planner-v2.json", [] { (void)quorvane_ask::planner::v2::cjk_event_readers(); }},
    {"v2-tag-cue", "data/planner-v2.json", [] { (void)quorvane_ask::planner::v2::tag_cue(); }},
    {"v2-container-cues", "data/planner-v2.json", [] { (void)quorvane_ask::planner::v2::container_cues(); }},
    {"v2-window-cues", "data/planner-v2.json", [] { (void)quorvane_ask::planner::v2::window_cues(); }},
    {"v2-open-loop-cues", "data/planner-v2.json", [] { (void)quorvane_ask::planner::v2::open_loop_cues(); }},
    {"v2-topic-done-patterns", "data/planner-v2.json", [] { (void)quorvane_ask::planner::v2::topic_done_patterns(); }},
    {"topic-scaffolding", "data/planner-v2.json", [] { (void)quorvane_ask::planner::v2::topic_scaffolding(); }},
    {"status-columns", "data/planner-v2.json", [] { (void)quorvane_ask::planner::status::columns(); }},
    {"status-completed-strippers", "data/planner-phrases.json", [] { (void)quorvane_ask::planner::status::completed_strippers(); }},
    {"readall-compiled", "data/planner-v2.json", [] { (void)quorvane_ask::readall::plan::compiled(); }},
    {"strings", "data/strings.json", [] { (void)quorvane_ask::localization::pack(); }},
    {"vote-tables", "data/strings.json", [] { (void)quorvane_ask::localization::vote_tables(); }},
    {"cldr-display", "data/cldr-display.json", [] {
         // The forms are asked for per language, but the cell must still show one build for all of
         // them together.
         for (auto language : quorvane_ask::all_ask_languages) (void)quorvane_ask::dates::label::forms(language);
     }},
    {"change-cues", "data/change-cues.json", [] { (void)quorvane_ask::rerank::select::change_cues(); }},
};

TEST(AllDocuments, every_embedded_document_has_a_reader_and_ends_with_one_line_feed) {
    // The loop below takes its names from the embedded table, so this fixed number is what notices
    // a document added or dropped.
    ASSERT_EQ(document::embedded_document_count, 7u);
    for (std::size_t i = 0; i < document::embedded_document_count; ++i) {
        const std::string name = document::embedded_documents[i].name;
        const std::string text = document::text_of(name);
        // The size check comes first because the last part looks one character before the end.
        EXPECT_TRUE(text.size() > 1 && text.back() == '\n' && text[text.size() - 2] != '\n') << name;
        bool read = false;
        // One match is enough, since several readers can share a document.
        for (const Reader& r : kReaders) read = read || name == r.document;
        EXPECT_TRUE(read) << name << " has no reader";
    }
}

TEST(AllDocuments, load_through_every_reader) {
    for (const Reader& r : kReaders) {
        // A throwing reader is reported by its cell, and the loop goes on to the next.
        EXPECT_NO_THROW(r.use()) << r.cell;
    }
}

TEST(AllDocuments, eight_concurrent_first_callers_share_one_parse_per_document) {
    // Each embedded document has to be in this list: a cell still built from an earlier test in
    // the same process would be reused and show 0 builds.
    for (const char* doc : {"data/planner-phrases.json", "data/vocab.json", "data/months.json", "data/cldr-display.json",
                            "data/planner-v2.json", "data/strings.json", "data/change-cues.json"}) {
        document::feed_for_tests(doc, std::nullopt);  // forgets what earlier tests built
    }
    std::vector<std::size_t> before;
    // Counts run on across tests, so the baseline is taken after the reset and before a thread
    // starts.
    for (const Reader& r : kReaders) before.push_back(document::builds_for_tests(r.cell));

    constexpr int kCallers = 8;
    // Each thread counts down and then waits, so the eight are let go together and their first
    // calls can overlap. With fewer threads than the count, they would wait for ever.
    std::latch start(kCallers);
    std::vector<std::thread> callers;
    std::atomic<int> failures{0};
    for (int i = 0; i < kCallers; ++i) {
        callers.emplace_back([&] {
            start.arrive_and_wait();
            // An exception leaving a thread's function ends the whole process through
            // std::terminate, so it is counted here and checked after the joins.
            try {
                // The threads walk the table in the same order, which makes them meet at the same
                // cells.
                for (const Reader& r : kReaders) r.use();
            } catch (...) {
                ++failures;
            }
        });
    }
    // The lambdas hold references to start and failures, so the threads must finish before these
    // go out of scope, and before the counts are read.
    for (auto& t : callers) t.join();

    EXPECT_EQ(failures.load(), 0);
    for (std::size_t i = 0; i < std::size(kReaders); ++i) {
        // One build means the eight callers shared it; 8 would mean that each built its own. The
        // count is per cell, so a document with several readers is checked once for each of them.
        EXPECT_EQ(document::builds_for_tests(kReaders[i].cell) - before[i], 1u) << kReaders[i].cell;
    }
}

}  // namespace
