// WhisperEngine over the generated tiny model: opening, the refusals before
// any run, the transcript and the language it carries.
#include "quorvane_stt/whisper_engine.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "engine_models.hpp"
#include "quorvane_stt/collapse.hpp"

namespace {

using namespace quorvane_stt;
using stt_testing::noise;

// Opens a new engine on the tiny model for each fixture test and feeds it one second of noise held
// by the fixture. The tests compare whole error values, so the wording of a refusal is part of
// what they fix. Noise has no known transcript, so successful runs are judged by the language they
// report, by repeating the same text and by that text being already collapsed.
class Whisper : public testing::Test {
protected:
    static void SetUpTestSuite() { WhisperEngine::silence_logs(); }
    void SetUp() override {
        auto engine = WhisperEngine::open(stt_testing::whisper_model(), 1, false);
        // A fatal failure in SetUp keeps the test body from running, so the tests can dereference
        // engine_ without checking it.
        ASSERT_TRUE(engine) << engine.error().display();
        engine_.emplace(std::move(*engine));
    }
    // The buffer only borrows samples_, so it is valid as long as the fixture is. 16,000 samples
    // at 16 kHz mono pass the checks in create, which is why the result is dereferenced directly.
    AudioBuffer audio() const { return *AudioBuffer::create(samples_, 16'000, 1); }

    std::vector<float> samples_ = noise(16'000, 3, 0.1f);
    std::optional<WhisperEngine> engine_;
};

TEST_F(Whisper, opens_the_generated_model_and_records_what_it_was_given) {
    EXPECT_EQ(engine_->file_name(), "whisper-tiny.bin");
    EXPECT_EQ(engine_->threads(), 1);
    EXPECT_FALSE(engine_->use_gpu());
}

TEST(WhisperOpen, refuses_missing_files_and_files_that_are_not_models) {
    // This suite does not use the fixture, so the fixture's suite setup does not run for it.
    WhisperEngine::silence_logs();
    const auto missing = WhisperEngine::open("/nonexistent/whisper.bin", 1, false);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), SttError{SttError::ModelNotPresent{}});
    // A folder exists but is not a model file, and it gets the same error as a path with nothing
    // there.
    const auto folder = WhisperEngine::open(std::filesystem::temp_directory_path(), 1, false);
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error(), SttError{SttError::ModelNotPresent{}});

    // This file exists, so the error must name the format rather than a missing model. It also
    // differs from the "is damaged" text that a broken ggml file gets.
    const std::string junk = stt_testing::not_a_model();
    const auto refused = WhisperEngine::open(junk, 1, false);
    ASSERT_FALSE(refused);
    EXPECT_EQ(
        refused.error(),
        SttError::engine("whisper.cpp 1.9.4 refused " + junk +
                         " — the file exists but is not a ggml model it can load (a GGUF export is "
                         "the usual cause: this build reads the legacy ggml format only)"));
}

TEST_F(Whisper, transcribe_needs_a_language_and_carries_the_one_asked_for) {
    const auto blank = engine_->transcribe(audio(), "  ");
    ASSERT_FALSE(blank);
    EXPECT_EQ(blank.error(),
              SttError::engine(
                  "no language — §7.1 requires an explicit language per clip, because "
                  "auto-detect adds a classifier and is a §7.4 diagnostic rather than a gate "
                  "configuration"));
    // The explicit length keeps all three characters; built from the literal alone, the view would
    // end at the NUL and hold a valid-looking "e".
    const auto nul = engine_->transcribe(audio(), std::string_view("e\0n", 3));
    ASSERT_FALSE(nul);
    EXPECT_EQ(nul.error(), SttError::engine("language contains a NUL"));

    const auto first = engine_->transcribe(audio(), "en");
    ASSERT_TRUE(first) << first.error().display();
    EXPECT_EQ(first->language, "en");
    // The text is what the shim holds, collapsed; each run starts afresh.
    auto raw = WhisperEngine::read_text(nullptr);
    // A null handle has no text length to give, and read_text turns that into an error instead of
    // an empty transcript.
    EXPECT_FALSE(raw);
    EXPECT_EQ(raw.error(), "could not size the transcript");
    const auto second = engine_->transcribe(audio(), "en");
    ASSERT_TRUE(second);
    // The same audio must give the same text twice on one engine, which would fail if the first
    // run leaked into the second.
    EXPECT_EQ(second->text, first->text);
    // Folding the text again changes nothing, so transcribe has already removed the runaway
    // repeats.
    EXPECT_EQ(collapse(first->text).text, first->text);
}

TEST_F(Whisper, the_variant_detects_a_language_or_keeps_the_one_asked_for) {
    // Default options leave detection off, so a blank language is refused here as well, with this
    // call's own message.
    const auto refused = engine_->transcribe_variant(audio(), " ", VariantOptions{});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(),
              SttError::engine("no language, and this probe does not auto-detect"));

    VariantOptions bad_prompt;
    bad_prompt.initial_prompt = std::string("a\0b", 3);
    const auto nul = engine_->transcribe_variant(audio(), "en", bad_prompt);
    ASSERT_FALSE(nul);
    EXPECT_EQ(nul.error(), SttError::engine("initial_prompt contains a NUL"));

    VariantOptions detect;
    detect.auto_detect = true;
    detect.initial_prompt = "Quorvane";
    // The empty language is accepted only because auto_detect is on. Which language noise is taken
    // for is not fixed, just that one is named.
    const auto detected = engine_->transcribe_variant(audio(), "", detect);
    ASSERT_TRUE(detected) << detected.error().display();
    ASSERT_TRUE(detected->language.has_value());
    EXPECT_FALSE(detected->language->empty());

    VariantOptions plain;
    plain.no_text_context = true;
    const auto asked = engine_->transcribe_variant(audio(), "de", plain);
    ASSERT_TRUE(asked) << asked.error().display();
    EXPECT_EQ(asked->language, "de");
}

}  // namespace
