// The worker over the real engine and the generated random-weight model:
// the plumbing only, since no real model can be had here. Its answers are
// arbitrary text or one of the engine's code words, and the guard judges
// whatever text comes back.
#ifdef QUORVANE_LLM_ENGINE

#include <gtest/gtest.h>

#include <set>

#include "cleanup/instructions_size.hpp"
#include "cleanup/local/local_cleanup.hpp"
#include "cleanup/local/tests/fake_engine.hpp"
#include "cleanup/outcome.hpp"
#include "stt/speech_cpu.hpp"
#include "test_model.hpp"

namespace quorvane::cleanup::local::testing {
namespace {

using namespace std::chrono_literals;

class LlamaPlumbing : public ::testing::Test {
protected:
    // Models of this program's own, so no other test's clean-up of the
    // shared model folder can take them away mid-run.
    static quorvane::testing::TempFolder& folder() {
        static quorvane::testing::TempFolder models;
        return models;
    }
    static std::filesystem::path running() { return folder().path() / "running.gguf"; }
    static std::filesystem::path ending() { return folder().path() / "ending.gguf"; }

    static void SetUpTestSuite() {
        install_log();
        quorvane_llm::testing::ModelShape ends;
        ends.ends_at_once = true;
        ASSERT_TRUE(quorvane_llm::testing::write_test_model(running()));
        ASSERT_TRUE(quorvane_llm::testing::write_test_model(ending(), ends));
    }
    void SetUp() override {
        if (auto missing = speech_cpu::probe(); missing && !missing->empty())
            GTEST_SKIP() << "this processor lacks what the engine was built for";
    }

    // The real engine and vocabulary, on one thread and without a GPU, so
    // that a busy machine does not stall the test.
    static std::unique_ptr<LocalCleanup> make(const std::filesystem::path& model) {
        LocalCleanup::Options o = LocalCleanup::Options::standard();
        o.opener = llama::opener_with(1, false);
        return std::make_unique<LocalCleanup>(model, std::move(o));
    }

    static std::string word(const Cleaned& r) {
        return r ? "text" : std::string(r.error().code_word());
    }
};

TEST_F(LlamaPlumbing, ACleanAnswersWithinItsBudgetAndTheGuardSettlesIt) {
    auto local = make(running());
    local->warm(std::nullopt);
    const auto started = std::chrono::steady_clock::now();
    const auto r =
        local->clean_within("uh so the the train leaves at nine", std::nullopt, local->budget());
    // Bounded by the budget itself; the slack only absorbs a stalled thread.
    EXPECT_LT(std::chrono::steady_clock::now() - started, local->budget() + 5s);
    const std::set<std::string> expected{"text", "output_cap", "timeout"};
    EXPECT_TRUE(expected.count(word(r))) << word(r);
    const auto settled = settle("so the train leaves at nine", "qwen3.5-2b", r, std::nullopt);
    EXPECT_EQ(settled.cleaner, "qwen3.5-2b");
    EXPECT_TRUE(settled.guard || settled.error || settled.text == *r);
    local->close();
    EXPECT_TRUE(local->wait_closed(std::chrono::steady_clock::now() + 30s));
}

TEST_F(LlamaPlumbing, AnEmptyAnswerIsRefusedByTheGuard) {
    auto local = make(ending());
    const auto r = local->clean_within("uh hello there", std::nullopt, 60s);
    ASSERT_TRUE(r) << r.error().code_word();
    EXPECT_EQ(*r, "");
    EXPECT_EQ(settle("hello there", "qwen3.5-2b", r, std::string("en")).guard, "empty");
}

TEST_F(LlamaPlumbing, TheEnginesOwnRefusalsComeThrough) {
    auto local = make(running());
    std::string long_text = "a";
    for (int i = 0; i < 1200; ++i) long_text += " a";
    EXPECT_EQ(word(local->clean_within(long_text, std::nullopt, 60s)), "too_long");
    EXPECT_EQ(word(local->clean_within("hello", std::nullopt, 0ms)), "timeout");
    EXPECT_EQ(word(make(folder().path() / "absent.gguf")->clean_within("hello", std::nullopt, 60s)),
              "model_missing");
}

TEST_F(LlamaPlumbing, TheInstructionsSizeCountsModelTokens) {
    auto local = make(running());
    const auto builtin = instructions_size("", local.get());
    EXPECT_TRUE(builtin.exact);
    EXPECT_GT(builtin.used, 0u);
    EXPECT_LT(builtin.used, 422u);
    // The count needs no engine, and still works at exit.
    local->close();
    EXPECT_EQ(instructions_size("Be brief.", local.get()).exact, true);
    EXPECT_TRUE(local->freed());
}

}  // namespace
}  // namespace quorvane::cleanup::local::testing

#endif
