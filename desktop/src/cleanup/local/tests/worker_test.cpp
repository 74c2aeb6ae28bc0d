/*
 * Drives the local clean-up worker with a scripted engine, so that hand-offs between threads,
 * deadlines and unloading can be checked without a real model. The fixture gives a test its model
 * file, a script shared with the engine's opener, and a clock for the reaper that moves only by
 * hand. A test holds or delays the script, waits until a counter shows that the worker reached a
 * step, then checks the answer against the counts of opens, cleans and frees. The last test calls
 * `reap` directly on a slot, with no thread involved.
 */
#include <gtest/gtest.h>

#include <future>

#include "cleanup/local/reap.hpp"
#include "cleanup/local/tests/fake_engine.hpp"

namespace quorvane::cleanup::local::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The prefix keeps a cleaned text apart from a code word: an empty answer reads "text:", and a
// model that answered "timeout" would read "text:timeout".
std::string word(const Cleaned& r) {
    return r ? "text:" + *r : std::string(r.error().code_word());
}

class LocalWorker : public ::testing::Test {
protected:
    quorvane::testing::TempFolder dir;
    // Built from `dir`, so it must stay declared after it: members are initialised in the order of
    // declaration.
    std::filesystem::path model = dir.path() / "model.gguf";
    std::shared_ptr<Script> script = std::make_shared<Script>();
    // The reaper's time, in seconds; tests move it on by hand.
    std::shared_ptr<std::atomic<std::int64_t>> now_s =
        std::make_shared<std::atomic<std::int64_t>>(1000);

    void SetUp() override {
        install_log();
        quorvane::testing::write_file(model, "weights");
    }

    LocalCleanup::Options options() {
        LocalCleanup::Options o;
        o.opener = fake_opener(script);
        o.counter = count_words;
        // The lambda owns a share of the counter, so the clock stays readable for a thread that
        // outlives the fixture.
        o.clock = [now = now_s] { return Instant(std::chrono::seconds(now->load())); };
        // Real time, unlike the clock above: a short period lets the reaper notice soon that a
        // test has moved `now_s`.
        o.reaper_period = 2ms;
        return o;
    }
    std::unique_ptr<LocalCleanup> make() {
        return std::make_unique<LocalCleanup>(model, options());
    }

    // A clean on a thread of its own, for what happens while it waits.
    static std::future<Cleaned> clean_async(LocalCleanup& local, std::chrono::milliseconds budget) {
        // The async policy forces a thread. A deferred call would not start before `get()`, and a
        // test that first waits for the script's counter would wait in vain. `local` is captured
        // by reference and must outlive the future.
        return std::async(std::launch::async, [&local, budget] {
            return local.clean_within("so um hi", std::nullopt, budget);
        });
    }
};

TEST_F(LocalWorker, ABlankTextIsAnsweredEmptyAndStartsNothing) {
    auto local = make();
    // The last sample is a no-break space and an ideographic space, so blankness is not limited to
    // ASCII.
    for (const char* blank : {"", "  \n\t", "\u00a0\u3000"}) {
        SCOPED_TRACE(blank);
        EXPECT_EQ(word(local->clean_within(blank, std::nullopt, 5s)), "text:");
    }
    // No worker was started at all, which is more than an engine left unopened.
    EXPECT_TRUE(local->freed());
    EXPECT_EQ(script->opens.load(), 0);
}

TEST_F(LocalWorker, RefusalsComeBeforeAnyWorkStarts) {
    struct Case {
        const char* name;
        bool opener;
        std::optional<std::vector<std::string>> missing;
        std::string answer;
        std::string message;
    };
    const Case cases[] = {
        {"no engine in this build", false, std::nullopt, "unsupported", ""},
        {"a processor without the features", true, std::vector<std::string>{"avx2", "fma"},
         "cpu_unsupported", "avx2, fma"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto o = options();
        if (!c.opener) o.opener.reset();
        // In the first case this answers nullopt, so the refusal there can come only from the
        // absent opener.
        o.cpu = [missing = c.missing] { return missing; };
        LocalCleanup local(model, o);
        const auto r = local.clean_within("hello", std::nullopt, 5s);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().code_word(), c.answer);
        EXPECT_EQ(r.error().message, c.message);
        // A warm-up returns no result, so its refusal shows only in `freed()` here and in the
        // count of opens after the loop.
        local.warm(std::nullopt);
        EXPECT_FALSE(local.count_tokens("two words"));
        EXPECT_TRUE(local.freed());
    }
    EXPECT_EQ(script->opens.load(), 0);
}

TEST_F(LocalWorker, AnOpenSlowerThanTheBudgetTimesOutAndTheNextCleanUsesTheEngine) {
    // The opening takes 300 ms against a budget of 50 ms. The bound of 290 ms below lies under the
    // delay, so it proves that the caller gave up without waiting for the opening to end.
    script->open_delay = 300ms;
    auto local = make();
    const auto started = Clock::now();
    EXPECT_EQ(word(local->clean_within("so um hi", std::nullopt, 50ms)), "timeout");
    EXPECT_LT(Clock::now() - started, 290ms);
    // This job queues behind the opening still under way and then finds the engine in place, hence
    // a single open.
    EXPECT_EQ(word(local->clean_within("so um hi", std::nullopt, 5s)), "text:Cleaned.");
    EXPECT_EQ(script->opens.load(), 1);
    // The first job found its deadline gone once the engine was open.
    EXPECT_EQ(script->cleans.load(), 1);
    EXPECT_TRUE(logged("INFO cleanup.load", "run="));
    EXPECT_TRUE(logged("INFO cleanup.loaded", "ms="));
}

TEST_F(LocalWorker, AJobWhoseDeadlinePassedInTheQueueNeverReachesTheEngine) {
    script->clean_delay = 300ms;
    auto local = make();
    auto first = clean_async(*local, 5s);
    // The first clean must be inside the engine before the second is posted, or the second could
    // be served first.
    ASSERT_TRUE(script->reached(script->cleans, 1));
    // The engine is busy for 300 ms, so the 50 ms deadline is long past when the worker takes this
    // job.
    EXPECT_EQ(word(local->clean_within("second", std::nullopt, 50ms)), "timeout");
    EXPECT_EQ(word(first.get()), "text:Cleaned.");
    script->clean_delay = 0ms;
    EXPECT_EQ(word(local->clean_within("third", std::nullopt, 5s)), "text:Cleaned.");
    // The first and the third. Jobs are served in order, so the third answer proves that the
    // second was already dealt with and the count is final.
    EXPECT_EQ(script->cleans.load(), 2);
}

TEST_F(LocalWorker, WithoutTheModelFileNothingLoadsAndNothingCounts) {
    std::filesystem::remove(model);
    auto local = make();
    local->warm(std::nullopt);
    EXPECT_TRUE(local->freed());
    EXPECT_EQ(script->opens.load(), 0);
    EXPECT_FALSE(local->count_tokens("two words"));
    EXPECT_EQ(word(local->clean_within("hello", std::nullopt, 5s)), "model_missing");
    // A failed opening keeps the worker, and every job tries again.
    EXPECT_EQ(word(local->clean_within("hello", std::nullopt, 5s)), "model_missing");
    // One for each clean; the warm-up added none.
    EXPECT_EQ(script->opens.load(), 2);
    EXPECT_TRUE(logged("WARN cleanup.load_failed", "error=model_missing"));
}

TEST_F(LocalWorker, AWarmUpOpensTheEngineAndPreparesIt) {
    auto local = make();
    local->warm(std::string_view("  "));
    // The warm-up runs on the worker's thread, so the count has to be waited for, not read
    // straight away.
    ASSERT_TRUE(script->reached(script->warms, 1));
    EXPECT_EQ(script->opens.load(), 1);
    EXPECT_EQ(word(local->clean_within("hello", std::string_view("Be brief."), 5s)),
              "text:Cleaned.");
    // Instructions that differ from those of the warm-up do not cause a new opening.
    EXPECT_EQ(script->opens.load(), 1);
}

TEST_F(LocalWorker, AfterCloseCleansAreRefusedTheCountWorksAndTheExitWaitsForTheJob) {
    auto local = make();
    // Keeps the job inside the engine until `release()`, so that the close surely falls in the
    // middle of a clean.
    script->hold();
    auto running = clean_async(*local, 5s);
    ASSERT_TRUE(script->reached(script->cleans, 1));
    local->close();
    const auto r = local->clean_within("hello", std::nullopt, 5s);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code_word(), "engine_error");
    EXPECT_EQ(r.error().message, "the app is quitting");
    local->warm(std::nullopt);
    EXPECT_EQ(local->count_tokens("three short words"), 3u);
    // A slow engine: the exit's deadline passes, and the exit goes on.
    EXPECT_FALSE(local->wait_closed(Clock::now() + 50ms));
    // The held job still has the engine, so a wait that timed out must not report it as freed.
    EXPECT_FALSE(local->freed());
    script->release();
    // Closing refuses new work but does not take the reply from a job already running.
    EXPECT_EQ(word(running.get()), "text:Cleaned.");
    EXPECT_TRUE(local->wait_closed(Clock::now() + 30s));
    EXPECT_EQ(script->frees.load(), 1);
    // Neither the refused clean nor the warm-up after the close opened a second engine.
    EXPECT_EQ(script->opens.load(), 1);
}

TEST_F(LocalWorker, UnloadDuringAJobKeepsItsReplyAndTheNextCleanLoadsAgain) {
    auto local = make();
    script->hold();
    auto running = clean_async(*local, 5s);
    ASSERT_TRUE(script->reached(script->cleans, 1));
    local->unload();
    // Unloading does not wait for the held job; the engine goes only once that job is done.
    EXPECT_FALSE(local->freed());
    script->release();
    EXPECT_EQ(word(running.get()), "text:Cleaned.");
    // Without this wait the count of frees could be read before the worker had ended.
    EXPECT_TRUE(local->wait_closed(Clock::now() + 5s));
    EXPECT_EQ(script->frees.load(), 1);
    EXPECT_EQ(word(local->clean_within("again", std::nullopt, 5s)), "text:Cleaned.");
    EXPECT_EQ(script->opens.load(), 2);
}

TEST_F(LocalWorker, TheReaperLetsGoOfAWorkerIdleForTenMinutes) {
    auto local = make();
    EXPECT_EQ(word(local->clean_within("hello", std::nullopt, 5s)), "text:Cleaned.");
    // The clock still stands at 1000 s, so the worker has no idle time however slowly the test
    // runs.
    EXPECT_FALSE(local->freed());
    *now_s += 600;
    EXPECT_TRUE(local->wait_closed(Clock::now() + 5s));
    EXPECT_EQ(script->frees.load(), 1);
    EXPECT_EQ(word(local->clean_within("hello", std::nullopt, 5s)), "text:Cleaned.");
    EXPECT_EQ(script->opens.load(), 2);
}

TEST(LocalReap, ReleasesAtTenIdleMinutesAndThenStopsWatching) {
    WorkerSlot slot;
    LastUse last_use;
    auto [sender, receiver] = offload::Channel<Job>::make();
    slot.worker = sender;
    // The slot must hold the only sender. With this one alive, `recv()` below would block instead
    // of reporting the end of the channel.
    sender.reset();
    const Instant used(std::chrono::seconds(5000));
    last_use.at = used;
    // The limit is inclusive: with the last use at 5000 s, 5599 s still watches and 5600 s
    // releases.
    EXPECT_EQ(reap(slot, last_use, used + 599s), Reaped::Watch);
    EXPECT_TRUE(slot.worker);
    EXPECT_EQ(reap(slot, last_use, used + 600s), Reaped::Released);
    EXPECT_FALSE(slot.worker);
    EXPECT_FALSE(last_use.at);
    // The worker's channel has no sender left, so its thread would end.
    EXPECT_FALSE(receiver.recv());
    // With the slot already empty there is nothing left to watch, whatever the time.
    EXPECT_EQ(reap(slot, last_use, used + 660s), Reaped::Stop);
}

}  // namespace
}  // namespace quorvane::cleanup::local::testing
