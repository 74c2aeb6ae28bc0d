// ParakeetEngine over generated models: the model kind told by vocabulary
// size, the languages served, refusals, repeatable runs and chunked decodes.
#include "quorvane_stt/parakeet_engine.hpp"

#include <gtest/gtest.h>

#include "engine_models.hpp"
#include "quorvane_stt/chunks.hpp"
#include "quorvane_stt/collapse.hpp"

namespace {

using namespace quorvane_stt;
using stt_testing::noise;

// Opens a generated model with one thread and no GPU. The engine is moved out because it owns its
// handle and cannot be copied.
ParakeetEngine open_model(int n_vocab) {
    ParakeetEngine::silence_logs();
    auto engine = ParakeetEngine::open(stt_testing::parakeet_model(n_vocab), 1, false);
    EXPECT_TRUE(engine) << engine.error().display();
    return std::move(*engine);
}

// The counts 1023 and -1 show that only an exact vocabulary size names a model; -1 is also what
// the shim answers for a null handle.
TEST(ParakeetModel, kinds_names_and_languages) {
    EXPECT_EQ(ParakeetModel::from_vocabulary(8192).name(), "parakeet-tdt-0.6b-v3");
    EXPECT_EQ(ParakeetModel::from_vocabulary(8192).languages().size(), 25u);
    EXPECT_EQ(ParakeetModel::from_vocabulary(1024).name(), "parakeet-tdt-0.6b-v2");
    EXPECT_EQ(ParakeetModel::from_vocabulary(1023).name(), "unknown (n_vocab = 1023)");
    EXPECT_EQ(ParakeetModel::from_vocabulary(-1).name(), "unknown (n_vocab = -1)");
    EXPECT_TRUE(ParakeetModel::from_vocabulary(8).languages().empty());
}

// Opens a real file for each kind, so the count travels from the file through the shim into the
// engine. The language cases cover trimming of spaces, tabs and newlines, upper case, an inner
// space that must not be dropped, and an empty language.
TEST(ParakeetOpen, tells_the_model_by_its_vocabulary) {
    struct Case {
        int n_vocab;
        ParakeetModel::Kind kind;
        std::vector<std::pair<std::string_view, bool>> serves;
    } cases[] = {
        {1024, ParakeetModel::Kind::V2, {{" EN ", true}, {"en", true}, {"fr", false}, {"", false}}},
        {8192,
         ParakeetModel::Kind::V3,
         {{"fr", true}, {"\tUK\n", true}, {"ja", false}, {"e n", false}}},
        {8, ParakeetModel::Kind::Unknown, {{"en", false}}},
    };
    for (const auto& c : cases) {
        const ParakeetEngine engine = open_model(c.n_vocab);
        EXPECT_EQ(engine.model().kind, c.kind) << c.n_vocab;
        EXPECT_EQ(engine.n_vocab(), c.n_vocab);
        // Opening alone records no language; only an accepted transcribe call does.
        EXPECT_EQ(engine.last_language(), std::nullopt);
        // temp_file puts the process id before the name, so the expected name has to be built the
        // same way.
        EXPECT_EQ(engine.file_name(),
                  std::to_string(::getpid()) + "-parakeet-" + std::to_string(c.n_vocab) + ".bin");
        for (const auto& [language, served] : c.serves)
            EXPECT_EQ(engine.serves(language), served) << language;
    }
}

// The two refusals come from different steps: the missing path fails the file check before the
// shim is called, while the junk file passes that check and is turned down when the shim tries to
// load it.
TEST(ParakeetOpen, refuses_missing_files_and_files_that_are_not_models) {
    ParakeetEngine::silence_logs();
    const auto missing = ParakeetEngine::open("/nonexistent/parakeet.bin", 1, false);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), SttError{SttError::ModelNotPresent{}});
    const std::string junk = stt_testing::not_a_model();
    const auto refused = ParakeetEngine::open(junk, 1, false);
    ASSERT_FALSE(refused);
    EXPECT_EQ(
        refused.error(),
        SttError::engine("libparakeet 1.9.4 refused " + junk +
                         " — the file exists but is not a ggml Parakeet model it can load (a GGUF "
                         "export is the usual cause: this build reads the legacy ggml format only, "
                         "magic 0x67676d6c)"));
}

// The audio is valid, so the language is the only ground for refusal. The second case holds a
// quote, a backslash and a newline, which the message must show escaped.
TEST(ParakeetTranscribe, refuses_a_language_the_model_does_not_serve_before_any_audio) {
    ParakeetEngine v2 = open_model(1024);
    const std::vector<float> samples = noise(16'000);
    const auto audio = *AudioBuffer::create(samples, 16'000, 1);
    struct Case {
        std::string_view language;
        std::string message;
    } cases[] = {
        {"fr",
         R"(parakeet does not transcribe "fr" — this model (parakeet-tdt-0.6b-v2) covers [en])"},
        {"a\"b\\\n",
         R"(parakeet does not transcribe "a\"b\\\n" — this model (parakeet-tdt-0.6b-v2) covers [en])"},
    };
    for (const auto& c : cases) {
        const auto refused = v2.transcribe(audio, c.language);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), SttError::engine(c.message));
    }
    // The language is recorded only after the served check passes, so the refusals above leave no
    // trace.
    EXPECT_EQ(v2.last_language(), std::nullopt);

    // An unknown model serves nothing, so even "en" is refused, and the list in the message is
    // empty.
    ParakeetEngine unknown = open_model(8);
    const auto none = unknown.transcribe(audio, "en");
    ASSERT_FALSE(none);
    EXPECT_EQ(
        none.error(),
        SttError::engine(
            R"(parakeet does not transcribe "en" — this model (unknown (n_vocab = 8)) covers [])"));
}

// Repeats one clip on one engine, so state left over from the first run would show up as a
// different second text.
TEST(ParakeetTranscribe, the_same_audio_gives_the_same_text_and_no_language) {
    ParakeetEngine v2 = open_model(1024);
    const std::vector<float> samples = noise(48'000, 4);
    const auto audio = *AudioBuffer::create(samples, 16'000, 1);
    const auto first = v2.transcribe(audio, " EN ");
    ASSERT_TRUE(first) << first.error().display();
    // Without this, two empty texts would satisfy the comparison below.
    EXPECT_FALSE(first->text.empty());
    EXPECT_EQ(first->language, std::nullopt);
    // The spaces and capitals show that the language is stored as given, not in the trimmed and
    // lower-cased form used for matching.
    EXPECT_EQ(v2.last_language(), " EN ");
    const auto second = v2.transcribe(audio, "en");
    ASSERT_TRUE(second);
    EXPECT_EQ(second->text, first->text);
    EXPECT_EQ(v2.last_language(), "en");
}

// Decodes the two halves by hand and expects decode_chunked to give the same text, which holds
// only if each chunk is run independently of the one before it.
TEST(ParakeetDecode, a_hundred_seconds_run_as_two_chunks_joined) {
    ParakeetEngine engine = open_model(1024);
    // At 16,000 samples a second this is 100 seconds, over the 60-second limit for one chunk but
    // short enough for two.
    const std::vector<float> samples = noise(1'600'000, 5, 0.2f);
    const std::vector<std::size_t> ends = split_points(samples);
    ASSERT_EQ(ends.size(), 2u);
    const std::span<const float> all(samples);
    const auto first = engine.decode(all.first(ends[0]));
    const auto second = engine.decode(all.subspan(ends[0]));
    ASSERT_TRUE(first && second);
    // Both halves must hold text, or the comparison would not show that they were joined.
    ASSERT_FALSE(first->empty() || second->empty());
    const auto chunked = engine.decode_chunked(samples);
    ASSERT_TRUE(chunked) << chunked.error().display();
    const std::string parts[] = {*first, *second};
    EXPECT_EQ(*chunked, join_chunks(parts));
}

// decode_chunked needs no language, so the smallest model, which serves none, is enough here.
TEST(ParakeetDecode, a_bad_sample_in_a_later_chunk_fails_with_its_index_in_the_chunk) {
    ParakeetEngine engine = open_model(8);
    std::vector<float> samples = noise(1'600'000, 5, 0.2f);
    // Taken from the finite samples, before the bad one is written.
    const std::size_t cut = split_points(samples)[0];
    // Past the quiet frame the cut was placed in, so the cut stays put.
    samples[cut + 400] = std::nanf("");
    const auto result = engine.decode_chunked(samples);
    ASSERT_FALSE(result);
    // The first chunk is finite and decodes, but its text is dropped. The index is 400 and not cut
    // + 400, because it counts from the start of the second chunk.
    EXPECT_EQ(result.error(), SttError::audio({AudioError::NotFinite{400}}));
}

// An empty span passes the size limit and reaches the shim with a count of 0, which it answers
// with -1. decode returns that as a bare message.
TEST(ParakeetDecode, a_failed_run_is_an_engine_message) {
    ParakeetEngine engine = open_model(8);
    const auto empty = engine.decode({});
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error(), "parakeet_full returned -1");
    // Empty input counts as a single chunk, so the same message comes back, now wrapped as an
    // engine error.
    const auto chunked = engine.decode_chunked({});
    ASSERT_FALSE(chunked);
    EXPECT_EQ(chunked.error(), SttError::engine("parakeet_full returned -1"));
}

}  // namespace
