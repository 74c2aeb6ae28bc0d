/*
 * Checks the steps between a request and an engine call: reading the language and model arguments,
 * choosing the call, cleaning text, shaping the JSON answer, and picking a model from the files on
 * disk. The first tests call one function each and share nothing. The Resolve tests share a
 * catalogue in a temporary folder, whose sizes and digests are rewritten to match small generated
 * files, so a model counts as installed once its bytes are written. Free memory is a field read
 * through a lambda, so a test can lower it after SetUp.
 */
#include <gtest/gtest.h>

#include <random>

#include "models/digest.hpp"
#include "models/model_state.hpp"
#include "speech/transcript_dto.hpp"
#include "stt/arguments.hpp"
#include "stt/engine.hpp"
#include "stt/entry_point.hpp"
#include "stt/resolve.hpp"
#include "stt/speech_cpu.hpp"
#include "stt/stt_state.hpp"
#include "stt/tidy.hpp"
#include "stt/vocabulary.hpp"
#include "test_support/temp_folder.hpp"

namespace quorvane::stt {
namespace {

using error::BridgeError;

// The result has two layers: the outer one says whether the argument was accepted, the inner one
// is empty for automatic. A missing value, "" and "auto" all end as that empty inner value.
// Matching is exact, with no trimming and no case folding, so " en" and "EN" are both refused.
TEST(RequestedLanguage, accepts_exactly_the_nine_codes_and_automatic) {
    struct Case {
        std::optional<std::string> given;
        std::optional<std::string> code;  // expected when accepted
        bool accepted;
    } cases[] = {
        {std::nullopt, std::nullopt, true},
        {"", std::nullopt, true},
        {"auto", std::nullopt, true},
        {"zh", "zh", true},
        {"ja", "ja", true},
        {"EN", {}, false},
        {" en", {}, false},
        {"Auto", {}, false},
        {"it", {}, false},
    };
    for (const auto& c : cases) {
        auto got = requested_language(c.given);
        ASSERT_EQ(got.has_value(), c.accepted) << c.given.value_or("<none>");
        if (c.accepted) {
            EXPECT_EQ(*got, c.code);
        }
    }
    auto refused = requested_language("EN");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(),
              BridgeError::invalid_argument(
                  "language", "\"EN\" is not one of auto, en, es, pt, fr, de, ru, ko, zh, ja"));
}

// Unlike the language, the model is trimmed before it is compared, so " whisper-small " passes and
// "  " counts as no choice. Case still matters.
TEST(KnownModel, trims_accepts_automatic_and_keys_and_quotes_the_rest) {
    for (std::optional<std::string> ok :
         {std::optional<std::string>(), std::optional<std::string>(" whisper-small "),
          std::optional<std::string>("automatic"), std::optional<std::string>("auto"),
          std::optional<std::string>("  "), std::optional<std::string>("parakeet-v2")})
        EXPECT_TRUE(known_model(ok)) << ok.value_or("<none>");
    struct Refused {
        // The message quotes the trimmed value with its case kept, and puts a backslash before
        // each quote and backslash inside it, so a"b\c stays readable between its own quotes.
        std::string given, message;
    } refused[] = {
        {"whisper", "\"whisper\" is not one of the speech models"},
        {" Whisper-Base ", "\"Whisper-Base\" is not one of the speech models"},
        {"a\"b\\c", "\"a\\\"b\\\\c\" is not one of the speech models"},
    };
    for (const auto& r : refused) {
        auto got = known_model(r.given);
        ASSERT_FALSE(got) << r.given;
        EXPECT_EQ(got.error(), BridgeError::invalid_argument("model", r.message));
    }
}

// Plain needs a language, no prompt and a false third argument. The two "en" calls without a
// prompt differ only in the catalogue's no_text_context, so that flag alone moves whisper-turbo to
// Variant.
TEST(EntryPoint, plain_only_with_a_language_no_prompt_and_context_kept) {
    using K = WhisperCall::Kind;
    const auto* turbo = quorvane_stt::catalogue::model_for("whisper-turbo");
    const auto* base = quorvane_stt::catalogue::model_for("whisper-base");
    ASSERT_TRUE(turbo && base);
    EXPECT_EQ(entry_point("en", std::nullopt, turbo->no_text_context).kind, K::Variant);
    EXPECT_EQ(entry_point("en", std::nullopt, base->no_text_context),
              (WhisperCall{K::Plain, "en", std::nullopt, false, false}));
    // A missing language is passed on as "" with the fourth field true; with "de" that field stays
    // false.
    EXPECT_EQ(entry_point(std::nullopt, "Quorvane", false),
              (WhisperCall{K::Variant, "", "Quorvane", true, false}));
    EXPECT_EQ(entry_point("de", "Quorvane", false),
              (WhisperCall{K::Variant, "de", "Quorvane", false, false}));
}

// Unicode spaces count as well as ASCII ones. In the ideographic space case the outer spaces
// vanish and the two in the middle become one plain space, while multi-byte letters such as é come
// through whole.
TEST(Tidy, folds_every_white_space_run_and_trims) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {" \t\n ", ""},
        {"", ""},
        {"a  \n\tb", "a b"},
        {"a\u00a0b", "a b"},
        {"\u3000a\u2028\u202fb\u205f", "a b"},
        {"a\u200bb", "a\u200bb"},  // zero width space is not white space
        {"  héllo  wörld ", "héllo wörld"},
    };
    for (const auto& c : cases) EXPECT_EQ(tidy(c.in), c.out) << c.in;
}

// Comparing the dumped text pins the key order, and that an absent value is written as null
// instead of being left out. An unset model is "", not null.
TEST(TranscriptDto, keys_in_order_with_nulls_written) {
    speech::TranscriptDto bare;
    bare.text = "hi";
    EXPECT_EQ(
        bare.json().dump(),
        R"({"text":"hi","language":null,"model":"","substitution":null,"notebookReset":false})");
    speech::TranscriptDto full{
        "x", "en", "whisper-small",
        speech::SubstitutionDto{"whisper-small", "Whisper small", "parakeet-v2",
                                "Parakeet TDT 0.6B v2", std::nullopt},
        true};
    EXPECT_EQ(
        full.json().dump(),
        R"({"text":"x","language":"en","model":"whisper-small","substitution":{"used":"whisper-small",)"
        R"("usedDisplayName":"Whisper small","preferred":"parakeet-v2","preferredDisplayName":"Parakeet TDT 0.6B v2",)"
        R"("language":null},"notebookReset":true})");
}

// ModelNotInstalled brings a fixed sentence whatever text it carries; a Decode error passes its
// own text through.
TEST(EngineText, not_installed_points_at_the_download_and_others_keep_their_text) {
    EXPECT_EQ(engine::describe({engine::SttError::Kind::ModelNotInstalled, ""}),
              "the speech model is not installed — Settings ▸ Voice & AI ▸ Download");
    EXPECT_EQ(engine::describe({engine::SttError::Kind::Decode, "decoder failed"}),
              "decoder failed");
    // The count may differ from machine to machine, so only its range of 1 to 4 is checked.
    EXPECT_GE(engine::decode_threads(), 1U);
    EXPECT_LE(engine::decode_threads(), 4U);
}

TEST(AudioBuffer, refuses_what_the_engine_cannot_hear) {
    const std::vector<float> one{0.5F};
    // The bad value sits second, so the expected "sample 1" shows that the index in the message
    // counts from zero.
    const std::vector<float> bad{0.1F, std::numeric_limits<float>::quiet_NaN()};
    EXPECT_TRUE(engine::AudioBuffer::create(one, 16'000, 1));
    EXPECT_FALSE(engine::AudioBuffer::create(one, 48'000, 1));
    EXPECT_FALSE(engine::AudioBuffer::create(one, 16'000, 2));
    EXPECT_FALSE(engine::AudioBuffer::create({}, 16'000, 1));
    auto nan = engine::AudioBuffer::create(bad, 16'000, 1);
    ASSERT_FALSE(nan);
    EXPECT_EQ(nan.error(), "sample 1 is not finite");
}

// Commas and white space both separate terms, and a list with no terms gives no prompt instead of
// an empty one.
TEST(Vocabulary, prompt_of_the_first_thirty_terms_and_repetition_kept_once) {
    EXPECT_EQ(vocabulary_prompt(" ,\n\t"), std::nullopt);
    EXPECT_EQ(vocabulary_prompt("Quorvane, ggml\tSvelte\n"), "Quorvane ggml Svelte");
    // Terms t0 to t39 go in and the cut comes after thirty, so the word behind the last space is
    // t29.
    std::string many;
    for (int i = 0; i < 40; ++i) many += "t" + std::to_string(i) + ",";
    auto prompt = vocabulary_prompt(many);
    ASSERT_TRUE(prompt);
    EXPECT_EQ(prompt->substr(prompt->rfind(' ') + 1), "t29");
    // Twelve repeats shrink to one and four stay as they are; the limit lies somewhere between and
    // is not pinned here.
    std::string loop = "so";
    for (int i = 0; i < 12; ++i) loop += " la";
    EXPECT_EQ(collapse_repetition(loop + " end"), "so la end");
    std::string short_run = "ha ha ha ha";
    EXPECT_EQ(collapse_repetition(short_run), short_run);
}

TEST(SpeechCpu, the_probe_agrees_with_the_processor) {
    auto missing = speech_cpu::probe();
#if defined(__x86_64__)
    __builtin_cpu_init();
    // The probe returns a value only when something is missing, so it must hold one exactly when
    // at least one of these four features is absent.
    EXPECT_EQ(missing.has_value(),
              !__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("fma") ||
                  !__builtin_cpu_supports("f16c") || !__builtin_cpu_supports("bmi2"));
#else
    EXPECT_FALSE(missing);
#endif
}

// A catalogue over generated files: each test installs the models it names.
class Resolve : public ::testing::Test {
protected:
    quorvane::testing::TempFolder temp;
    // Read anew through the lambda given to SttState, so a change made inside a test takes effect
    // at once. It is declared before `speech`, which is therefore destroyed first.
    std::uint64_t memory = 64ULL << 30;
    models::Pins pins = models::Pins::built_in();
    std::shared_ptr<models::ModelState> catalogue;
    std::shared_ptr<SttState> speech;

    // Model i gets 1000 + i copies of the letter 'a' + i: 1000 times 'a', then 1001 times 'b', so
    // no two share a size or digest. The pins must be rewritten before ModelState is built from
    // them.
    void SetUp() override {
        for (std::size_t i = 0; i < pins.speech.size(); ++i) {
            const std::string bytes(1000 + i, static_cast<char>('a' + i));
            models::Sha256 sha;
            sha.update(bytes.data(), bytes.size());
            pins.speech[i].bytes = bytes.size();
            pins.speech[i].sha256 = sha.hex_final();
            contents.push_back(bytes);
        }
        catalogue = std::make_shared<models::ModelState>(temp.path(), pins);
        speech = std::make_shared<SttState>(catalogue->dir, [this] { return memory; });
    }
    // Writes the bytes the pins describe. A key that matches no pin writes nothing and reports
    // nothing.
    void install(std::string_view key) {
        std::filesystem::create_directories(catalogue->dir);
        for (std::size_t i = 0; i < pins.speech.size(); ++i)
            if (pins.speech[i].key == key)
                quorvane::testing::write_file(catalogue->dir / pins.speech[i].file, contents[i]);
    }
    // Runs parallel to pins.speech: the same index names the same model in both.
    std::vector<std::string> contents;
};

// model_state answers for the file, resolve_model for whether the model can run now. The generated
// file is about a kilobyte and 64 MiB is still too little, so the need is not taken from the
// file's size.
TEST_F(Resolve, a_model_too_large_for_memory_is_installed_but_does_not_resolve) {
    install("whisper-small");
    memory = 64ULL << 20;
    EXPECT_EQ(model_state(*catalogue, *speech, "en", "whisper-small"), speech::OnDevice::Installed);
    auto resolved = resolve_model(*catalogue, *speech, "en", "whisper-small");
    ASSERT_FALSE(resolved);
    EXPECT_EQ(
        resolved.error(),
        BridgeError::stt(
            "Whisper small needs more free memory than this device has right now. "
            "Pick another model in Settings ▸ Voice & AI, or close something and try again."));
}

// The same empty folder gives both answers; only the busy flag and the key in flight change
// between them.
TEST_F(Resolve, nothing_installed_is_downloading_only_while_a_speech_download_runs) {
    EXPECT_EQ(model_state(*catalogue, *speech, std::nullopt, std::nullopt),
              speech::OnDevice::NotInstalled);
    auto resolved = resolve_model(*catalogue, *speech, std::nullopt, std::nullopt);
    ASSERT_FALSE(resolved);
    EXPECT_EQ(resolved.error(), BridgeError::stt("no speech model is installed — Settings ▸ Voice "
                                                 "& AI ▸ Transcription model ▸ Download"));
    catalogue->busy->store(true);
    catalogue->in_flight->set(std::string("whisper-base"));
    EXPECT_EQ(model_state(*catalogue, *speech, std::nullopt, std::nullopt),
              speech::OnDevice::Downloading);
}

TEST_F(Resolve, choices_map_to_the_model_its_substitution_or_the_message) {
    install("whisper-base");
    auto used = resolve_model(*catalogue, *speech, "en", "whisper-base");
    ASSERT_TRUE(used) << used.error().display();
    EXPECT_EQ(used->model->key, "whisper-base");
    EXPECT_FALSE(used->substitution);
    EXPECT_EQ(used->heard_in, "en");

    // whisper-base is installed and would do, yet a chosen model that is missing is an error and
    // not a reason to substitute.
    auto missing = resolve_model(*catalogue, *speech, "en", "whisper-turbo");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().display(),
              "speech: Whisper large v3 turbo is not installed — Settings ▸ Voice & AI ▸ "
              "Transcription model ▸ Download");

    // With its file in place, parakeet-v2 can only be passed over because of the language "fr".
    // The substitution then records which model was wanted, which was used and for what language.
    install("parakeet-v2");
    auto substituted = resolve_model(*catalogue, *speech, "fr", "parakeet-v2");
    ASSERT_TRUE(substituted) << substituted.error().display();
    EXPECT_EQ(substituted->model->key, "whisper-base");
    ASSERT_TRUE(substituted->substitution);
    EXPECT_EQ(substituted->substitution->preferred, "parakeet-v2");
    EXPECT_EQ(substituted->substitution->used_display_name, "Whisper base");
    EXPECT_EQ(substituted->substitution->language, "fr");
}

}  // namespace
}  // namespace quorvane::stt
