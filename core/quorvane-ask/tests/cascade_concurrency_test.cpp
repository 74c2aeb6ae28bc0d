// Planning on eight threads at once from a cold start: every document is
// parsed once, and every plan is the one a single thread makes.
#include <gtest/gtest.h>

#include <array>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "berlin_clock.hpp"
#include "document/embedded.hpp"
#include "document/lazy.hpp"
#include "quorvane_ask/planner/cascade.hpp"

namespace {

using namespace quorvane_ask;

// Questions in several languages and of several kinds, so that a run touches many planner paths.
// Indexes wrap around the list, so a range may be longer than 16.
constexpr std::array<const char*, 16> kQuestions = {"What's the date?",
                                                    "What's due today?",
                                                    "What did I finish?",
                                                    "show my reminders",
                                                    "recap last week",
                                                    "recent notes",
                                                    "how many times did I mention the plumber",
                                                    "Did I pay the plumber?",
                                                    "¿qué terminé ayer?",
                                                    "quoi de neuf sur le chantier ?",
                                                    "wie oft habe ich den zahnarzt erwähnt",
                                                    "我这周去了几次健身房",
                                                    "報告書を終わった",
                                                    "보고서를 완료한 적 있어",
                                                    "what did I write last quarter",
                                                    "remind me to call the bank tomorrow"};

// Plans the half-open range [from, to) in index order. The clock is fixed, so two runs over the
// same range can be compared plan by plan.
std::vector<planner::AskPlan> plan_range(std::size_t from, std::size_t to) {
    const auto now = ask_test::berlin_at(date::year{2025} / 3 / 12, 10);
    std::vector<planner::AskPlan> out;
    for (std::size_t i = from; i < to; ++i) {
        out.push_back(
            planner::plan_bounded(kQuestions[i % kQuestions.size()], {}, now, date::Monday, {}));
    }
    return out;
}

TEST(CascadeConcurrency, EightThreadsFromColdShareOneParseAndAgree) {
    constexpr std::array<const char*, 4> kDocuments = {
        "data/planner-phrases.json", "data/planner-v2.json", "data/vocab.json", "data/months.json"};
    // The build counters are looked up by these short names, the feed by the paths above; a
    // document added to one list needs its entry in the other.
    constexpr std::array<const char*, 4> kCells = {"planner-phrases", "planner-v2", "vocab",
                                                   "months"};
    for (const char* doc : kDocuments) document::feed_for_tests(doc, std::nullopt);
    // The counters may already be above zero from earlier tests in the process, so only the
    // difference counts. They are read after the feed, which keeps its effects out of that
    // difference.
    std::array<std::size_t, kCells.size()> before{};
    for (std::size_t i = 0; i < kCells.size(); ++i)
        before[i] = document::builds_for_tests(kCells[i]);

    constexpr std::size_t kTotal = 1000;
    constexpr std::size_t kThreads = 8;
    // One slot per thread, sized before any thread starts. Each thread assigns only its own slot,
    // so no lock is needed and the vector never reallocates under them.
    std::vector<std::vector<planner::AskPlan>> results(kThreads);
    // Holds the threads until the eighth arrives, so that they reach the unparsed documents
    // together; otherwise the first could finish parsing before the last began.
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop goes on changing it; the rest is by reference
        // and outlives the threads, which are joined below.
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            // The slices meet without gap or overlap: thread 0 takes 0 to 125, thread 7 takes 875
            // to 1000.
            results[t] = plan_range(t * kTotal / kThreads, (t + 1) * kTotal / kThreads);
        });
    }
    for (auto& thread : threads) thread.join();

    for (std::size_t i = 0; i < kCells.size(); ++i) {
        // Exactly one: zero would mean the questions never needed the document, two that threads
        // parsed it side by side.
        EXPECT_EQ(document::builds_for_tests(kCells[i]) - before[i], 1u) << kCells[i];
    }
    std::vector<planner::AskPlan> together;
    // Joined in thread order, not finishing order, so position i is question i as in the
    // single-threaded run.
    for (const auto& part : results) together.insert(together.end(), part.begin(), part.end());
    EXPECT_EQ(together, plan_range(0, kTotal));
}

}  // namespace
