// The shim over the generated model: the saved prefix, its restore, and the
// codes it answers when there is none.
#include "llama_shim.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "llama_handle.hpp"
#include "quorvane_llm/prompt.hpp"
#include "test_model.hpp"

namespace {

using quorvane_llm::testing::test_model;

// The buffer has one slot per byte of text and eight spare, so an empty text still gets a real
// buffer. A zero or negative answer becomes an empty vector, so a failed call shows up later as a
// wrong size rather than an error here.
std::vector<int32_t> tokens_of(qv_llama* h, const std::string& text, bool add_special) {
    std::vector<int32_t> out(text.size() + 8);
    const int n = qv_llama_tokenize(h, text.data(), static_cast<int>(text.size()), add_special, 1,
                                    out.data(), static_cast<int>(out.size()));
    out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return out;
}

// Each test opens its own handle, so a prefix saved by one test cannot satisfy another. The prefix
// is tokenised with special tokens added because it starts the sequence; the request continues
// that sequence and goes without.
class LlamaShim : public ::testing::Test {
protected:
    static void SetUpTestSuite() { qv_llama_silence_logs(); }
    void SetUp() override {
        handle = qv_llama_open(test_model().c_str(), 0, 1);
        ASSERT_NE(handle, nullptr);
        prefix = tokens_of(handle, quorvane_llm::chat_prefix(std::nullopt), true);
        request = tokens_of(handle, quorvane_llm::user_turn("so the the train um leaves"), false);
    }
    void TearDown() override { qv_llama_close(handle); }

    // Up to `n` pieces of one generation; "<end>" marks the end.
    std::vector<std::string> generation(int n) {
        EXPECT_EQ(qv_llama_begin(handle, request.data(), static_cast<int>(request.size())), 0);
        std::vector<std::string> pieces;
        char buffer[256];
        for (int i = 0; i < n; ++i) {
            int length = -1;
            const int r = qv_llama_next(handle, buffer, sizeof buffer, &length);
            if (r == 1) {
                pieces.push_back("<end>");
                break;
            }
            EXPECT_EQ(r, 0);
            pieces.emplace_back(buffer, static_cast<std::size_t>(length));
        }
        return pieces;
    }

    qv_llama* handle = nullptr;
    std::vector<int32_t> prefix, request;
};

// The fixture opens the handle but saves no prefix, so both calls must refuse with -1.
TEST_F(LlamaShim, begin_needs_a_saved_prefix) {
    EXPECT_EQ(qv_llama_begin(handle, request.data(), static_cast<int>(request.size())), -1);
    char buffer[16];
    int length = 0;
    EXPECT_EQ(qv_llama_next(handle, buffer, sizeof buffer, &length), -1);
}

TEST_F(LlamaShim, a_restored_prefix_gives_the_same_pieces_as_a_fresh_one) {
    ASSERT_EQ(qv_llama_prefix(handle, prefix.data(), static_cast<int>(prefix.size()), 2048), 0);
    // The flag separates the two paths compared here: the first generation starts from the prefix
    // just evaluated, and clears the flag, so the second has to start from the saved copy.
    EXPECT_TRUE(handle->prefix_current);
    const auto fresh = generation(12);
    EXPECT_FALSE(handle->prefix_current);
    const auto restored = generation(12);
    // Equal lists alone could both be cut short; an end before the twelfth call would leave fewer
    // than twelve entries.
    EXPECT_EQ(fresh.size(), 12u);
    EXPECT_EQ(fresh, restored);
}

TEST_F(LlamaShim, a_failed_restore_drops_the_prefix_until_it_is_evaluated_again) {
    ASSERT_EQ(qv_llama_prefix(handle, prefix.data(), static_cast<int>(prefix.size()), 2048), 0);
    // This run also uses up the freshly evaluated prefix, so the next begin has to read the saved
    // state that is damaged below.
    const auto first = generation(4);
    handle->saved_size = 1;  // a state llama.cpp cannot read back
    const int n = static_cast<int>(request.size());
    EXPECT_EQ(qv_llama_begin(handle, request.data(), n), -2);
    // The same call now answers -1, as on a handle that never had a prefix: the failed restore has
    // discarded it.
    EXPECT_EQ(qv_llama_begin(handle, request.data(), n), -1);
    ASSERT_EQ(qv_llama_prefix(handle, prefix.data(), static_cast<int>(prefix.size()), 2048), 0);
    EXPECT_EQ(generation(4), first);
}

TEST(LlamaShimOpen, failures_answer_null_and_close_takes_null) {
    qv_llama_silence_logs();
    qv_llama_close(nullptr);
    EXPECT_EQ(qv_llama_open("/nonexistent/model.gguf", 0, 1), nullptr);
    EXPECT_EQ(qv_llama_open_vocab("/nonexistent/model.gguf"), nullptr);
}

// One slot is too small for the two tokens of "Hello world", hence -2.
TEST(LlamaShimOpen, tokenize_answers_minus_the_count_needed_when_short) {
    qv_llama_silence_logs();
    qv_llama* vocab = qv_llama_open_vocab(quorvane_llm::testing::qwen2_vocab().c_str());
    ASSERT_NE(vocab, nullptr);
    const std::string text = "Hello world";
    int32_t one[1];
    EXPECT_EQ(qv_llama_tokenize(vocab, text.data(), static_cast<int>(text.size()), 0, 0, one, 1),
              -2);
    // The tag comes back as a single id through the helper, which passes 1 where the call above
    // passes 0.
    EXPECT_EQ(tokens_of(vocab, "<|im_end|>", false).size(), 1u);
    qv_llama_close(vocab);
}

}  // namespace
