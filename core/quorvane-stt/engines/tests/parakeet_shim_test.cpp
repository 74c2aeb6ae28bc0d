// The Parakeet shim: null handles, refused runs, the vocabulary size, the
// text contract and the fixed run parameters.
#include <gtest/gtest.h>
#include <qv_parakeet.h>

#include <memory>
#include <string>

#include "engine_models.hpp"
#include "run_params.hpp"

namespace {

using stt_testing::noise;

// Closes the handle even when an ASSERT leaves the test early.
struct Close {
    void operator()(qv_parakeet* h) const { qv_parakeet_close(h); }
};
using Handle = std::unique_ptr<qv_parakeet, Close>;

// Covers the null handle for each call first, then a live handle with bad arguments, so a refusal
// in the second half cannot be put down to the handle.
TEST(ParakeetShim, a_null_handle_or_bad_input_is_refused) {
    qv_parakeet_silence_logs();
    char buffer[8];
    const std::vector<float> samples = noise(16'000);
    EXPECT_EQ(qv_parakeet_open(nullptr, 0), nullptr);
    EXPECT_EQ(qv_parakeet_open("/nonexistent/model.bin", 0), nullptr);
    EXPECT_EQ(qv_parakeet_open(stt_testing::not_a_model().c_str(), 0), nullptr);
    // Nothing to compare: the test only needs this call to return.
    qv_parakeet_close(nullptr);
    EXPECT_EQ(qv_parakeet_model_n_vocab(nullptr), -1);
    EXPECT_EQ(qv_parakeet_run(nullptr, samples.data(), 16'000, 1), -1);
    EXPECT_EQ(qv_parakeet_text_len(nullptr), -1);
    EXPECT_EQ(qv_parakeet_text(nullptr, buffer, sizeof buffer), -1);

    Handle h(qv_parakeet_open(stt_testing::parakeet_model(8).c_str(), 0));
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(qv_parakeet_model_n_vocab(h.get()), 8);
    // From here one argument is wrong at a time: no samples, a null pointer, no threads, and then
    // a buffer without capacity.
    EXPECT_EQ(qv_parakeet_run(h.get(), samples.data(), 0, 1), -1);
    EXPECT_EQ(qv_parakeet_run(h.get(), nullptr, 16'000, 1), -1);
    EXPECT_EQ(qv_parakeet_run(h.get(), samples.data(), 16'000, 0), -1);  // the engine refuses it
    EXPECT_EQ(qv_parakeet_text(h.get(), buffer, 0), -1);
}

// Pins the contract that read_run_text relies on: the length leaves out the NUL, and the capacity
// has to include it.
TEST(ParakeetShim, a_run_answers_0_and_its_text_needs_room_for_the_nul) {
    Handle h(qv_parakeet_open(stt_testing::parakeet_model(1024).c_str(), 0));
    ASSERT_NE(h, nullptr);
    const std::vector<float> samples = noise(32'000);
    ASSERT_EQ(qv_parakeet_run(h.get(), samples.data(), static_cast<int>(samples.size()), 1), 0);
    const int length = qv_parakeet_text_len(h.get());
    ASSERT_GT(length, 0);
    // Filled with 'x' so that a NUL in the last place can only have been written by the shim.
    std::string buffer(static_cast<std::size_t>(length) + 1, 'x');
    // One byte short: the text itself would fit but its NUL would not, and the shim refuses
    // instead of cutting the text.
    EXPECT_EQ(qv_parakeet_text(h.get(), buffer.data(), length), -1);
    EXPECT_EQ(qv_parakeet_text(h.get(), buffer.data(), length + 1), length);
    EXPECT_EQ(buffer.back(), '\0');
}

// Checks the parameters without loading a model. Each callback is checked together with its user
// data, so a pointer left in either would show.
TEST(ParakeetRunParams, a_clean_decoder_over_the_whole_audio_and_no_callbacks) {
    // Any distinctive thread count will do; 3 must come back unchanged in n_threads.
    const parakeet_full_params p = qv_shim::parakeet_run_params(3);
    EXPECT_EQ(p.strategy, 0);
    EXPECT_EQ(p.n_threads, 3);
    EXPECT_TRUE(p.no_context);
    EXPECT_EQ(p.audio_ctx, 0);
    EXPECT_EQ(p.new_segment_callback, nullptr);
    EXPECT_EQ(p.new_segment_callback_user_data, nullptr);
    EXPECT_EQ(p.token_callback, nullptr);
    EXPECT_EQ(p.token_callback_user_data, nullptr);
    EXPECT_EQ(p.progress_callback, nullptr);
    EXPECT_EQ(p.progress_callback_user_data, nullptr);
    EXPECT_EQ(p.encoder_begin_callback, nullptr);
    EXPECT_EQ(p.encoder_begin_callback_user_data, nullptr);
    EXPECT_EQ(p.abort_callback, nullptr);
    EXPECT_EQ(p.abort_callback_user_data, nullptr);
}

}  // namespace
