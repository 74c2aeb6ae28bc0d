// The whisper shim against the generated model: null handles, refused runs,
// the text copy's capacity contract and the fixed run parameters.
#include <gtest/gtest.h>
#include <qv_whisper.h>

#include <memory>
#include <string>

#include "engine_models.hpp"
#include "run_params.hpp"

namespace {

using stt_testing::noise;

// Drives the C interface directly: calls that must be refused, then real runs on the generated
// model, then the parameter structs built for whisper.cpp without running anything. Refusals show
// as null from open and the detected language, and as -1 from the run and text calls. A unique_ptr
// with this deleter owns the handle, so it is closed after each fixture test even when an
// assertion ends that test early. The text calls read what the last run left in the handle, so a
// run has to come first.
struct CloseWhisper {
    void operator()(qv_whisper* h) const { qv_whisper_close(h); }
};
using WhisperHandle = std::unique_ptr<qv_whisper, CloseWhisper>;

class WhisperShim : public testing::Test {
protected:
    static void SetUpTestSuite() { qv_whisper_silence_logs(); }
    void SetUp() override {
        handle_.reset(qv_whisper_open(stt_testing::whisper_model().c_str(), 0));
        ASSERT_NE(handle_, nullptr);
    }
    WhisperHandle handle_;
    std::vector<float> audio_ = noise(16'000, 3, 0.1f);
};

TEST_F(WhisperShim, a_null_handle_or_bad_input_is_refused_without_touching_the_library) {
    char buffer[8];
    const float* samples = audio_.data();
    EXPECT_EQ(qv_whisper_open(nullptr, 0), nullptr);
    EXPECT_EQ(qv_whisper_open("/nonexistent/model.bin", 0), nullptr);
    EXPECT_EQ(qv_whisper_open(stt_testing::not_a_model().c_str(), 0), nullptr);
    // Closing null must do nothing, so a caller can close whatever open returned.
    qv_whisper_close(nullptr);
    EXPECT_EQ(qv_whisper_run(nullptr, samples, 16'000, "en", 1), -1);
    EXPECT_EQ(qv_whisper_run_variant(nullptr, samples, 16'000, "en", 1, nullptr, 0, 0), -1);
    EXPECT_EQ(qv_whisper_detected_language(nullptr), nullptr);
    EXPECT_EQ(qv_whisper_text_len(nullptr), -1);
    EXPECT_EQ(qv_whisper_text(nullptr, buffer, sizeof buffer), -1);

    qv_whisper* h = handle_.get();
    EXPECT_EQ(qv_whisper_run(h, samples, 0, "en", 1), -1);
    EXPECT_EQ(qv_whisper_run(h, samples, -3, "en", 1), -1);
    EXPECT_EQ(qv_whisper_run(h, nullptr, 16'000, "en", 1), -1);
    EXPECT_EQ(qv_whisper_run(h, samples, 16'000, nullptr, 1), -1);
    // Zero threads is refused, like an empty or negative sample count.
    EXPECT_EQ(qv_whisper_run(h, samples, 16'000, "en", 0), -1);
    // Turning detection on does not excuse an empty clip.
    EXPECT_EQ(qv_whisper_run_variant(h, samples, 0, "en", 1, nullptr, 1, 0), -1);
    // With detection off, the variant needs a language just as the plain run does.
    EXPECT_EQ(qv_whisper_run_variant(h, samples, 16'000, nullptr, 1, nullptr, 0, 0), -1);
    EXPECT_EQ(qv_whisper_text(h, nullptr, 8), -1);
    EXPECT_EQ(qv_whisper_text(h, buffer, 0), -1);
    EXPECT_EQ(qv_whisper_text(h, buffer, -1), -1);
}

TEST_F(WhisperShim, a_run_answers_0_and_its_text_needs_room_for_the_nul) {
    ASSERT_EQ(
        qv_whisper_run(handle_.get(), audio_.data(), static_cast<int>(audio_.size()), "en", 1), 0);
    const int length = qv_whisper_text_len(handle_.get());
    ASSERT_GT(length, 0);
    // Filled with 'x' so that the check on the last byte proves the NUL was written by the call.
    std::string buffer(static_cast<std::size_t>(length) + 1, 'x');
    // The capacity counts the NUL but the returned length does not: a text of 5 bytes is refused
    // at capacity 5, and at capacity 6 it is copied and answers 5.
    EXPECT_EQ(qv_whisper_text(handle_.get(), buffer.data(), length), -1);
    EXPECT_EQ(qv_whisper_text(handle_.get(), buffer.data(), length + 1), length);
    EXPECT_EQ(buffer.back(), '\0');
    EXPECT_STREQ(qv_whisper_detected_language(handle_.get()), "en");
}

TEST_F(WhisperShim, auto_detect_answers_a_language_whatever_code_was_given) {
    // "zz" is no language code whisper.cpp knows, so the run succeeds only if detection replaces
    // it. The empty prompt stands for no prompt.
    ASSERT_EQ(qv_whisper_run_variant(handle_.get(), audio_.data(), static_cast<int>(audio_.size()),
                                     "zz", 1, "", 1, 1),
              0);
    const char* detected = qv_whisper_detected_language(handle_.get());
    // Checked before the comparison, because building a std::string from null is undefined.
    ASSERT_NE(detected, nullptr);
    EXPECT_NE(std::string(detected), "zz");
}

TEST(WhisperRunParams, fix_every_field_the_program_relies_on) {
    const whisper_full_params p = qv_shim::whisper_run_params(3, "de");
    // Serves as the yardstick for the text context limit, which must stay whatever the linked
    // library defaults to.
    const whisper_full_params d = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
    EXPECT_EQ(p.strategy, WHISPER_SAMPLING_GREEDY);
    EXPECT_EQ(p.n_threads, 3);
    EXPECT_EQ(p.n_max_text_ctx, d.n_max_text_ctx);
    EXPECT_FALSE(p.translate);
    // Keeps the library from feeding earlier text into a new run, so a result does not depend on
    // the clips before it.
    EXPECT_TRUE(p.no_context);
    EXPECT_FALSE(p.single_segment);
    EXPECT_FALSE(p.print_special || p.print_progress || p.print_realtime || p.print_timestamps);
    EXPECT_FALSE(p.token_timestamps);
    EXPECT_EQ(p.audio_ctx, 0);
    EXPECT_EQ(p.initial_prompt, nullptr);
    EXPECT_EQ(p.prompt_tokens, nullptr);
    EXPECT_EQ(p.prompt_n_tokens, 0);
    EXPECT_STREQ(p.language, "de");
    // In whisper.cpp this flag ends the run once the language is known, with no transcript, so it
    // stays off even where detection is wanted.
    EXPECT_FALSE(p.detect_language);
    EXPECT_TRUE(p.suppress_blank);
    EXPECT_EQ(p.temperature, 0.0f);
    // With no step to raise the temperature by, the library decodes at 0 alone and does not retry
    // at higher temperatures.
    EXPECT_EQ(p.temperature_inc, 0.0f);
    EXPECT_EQ(p.greedy.best_of, 1);
    // Belongs to beam search, which the greedy strategy does not use.
    EXPECT_EQ(p.beam_search.beam_size, -1);
    EXPECT_FALSE(p.vad);
    // Defaults the program keeps.
    EXPECT_FLOAT_EQ(p.entropy_thold, 2.4f);
    EXPECT_FLOAT_EQ(p.logprob_thold, -1.0f);
    EXPECT_FLOAT_EQ(p.no_speech_thold, 0.6f);
    EXPECT_FLOAT_EQ(p.max_initial_ts, 1.0f);
}

TEST(WhisperRunParams, the_variant_changes_only_prompt_language_and_text_context) {
    // One row is a set of arguments and the parameters they must give. {"Quorvane", 1, 0} keeps
    // its prompt and turns the "fr" passed below into "auto"; an empty prompt must come out as
    // null, the same as none at all.
    struct Case {
        const char* prompt;
        int auto_detect;
        int no_text_context;
        const char* expected_prompt;
        const char* expected_language;
        bool no_text;
    } cases[] = {
        {nullptr, 0, 0, nullptr, "fr", false},       {"", 0, 0, nullptr, "fr", false},
        {"Quorvane", 0, 0, "Quorvane", "fr", false}, {"Quorvane", 1, 0, "Quorvane", "auto", false},
        {nullptr, 1, 1, nullptr, "auto", true},
    };
    // Taken from the plain run's parameters, so the rows without no_text_context are held to that
    // value and not to a literal.
    const int default_text_ctx = qv_shim::whisper_run_params(1, "fr").n_max_text_ctx;
    for (const auto& c : cases) {
        const whisper_full_params p =
            qv_shim::whisper_variant_params(2, "fr", c.prompt, c.auto_detect, c.no_text_context);
        EXPECT_EQ(p.n_threads, 2);
        if (c.expected_prompt) {
            EXPECT_STREQ(p.initial_prompt, c.expected_prompt);
        } else {
            EXPECT_EQ(p.initial_prompt, nullptr);
        }
        EXPECT_STREQ(p.language, c.expected_language);
        // no_text_context works by setting this limit to 0, so no earlier text is used as context.
        EXPECT_EQ(p.n_max_text_ctx, c.no_text ? 0 : default_text_ctx);
        // Detection is asked for through the language "auto" alone, which still goes on to
        // transcribe.
        EXPECT_FALSE(p.detect_language);
        EXPECT_TRUE(p.no_context);
    }
}

}  // namespace
