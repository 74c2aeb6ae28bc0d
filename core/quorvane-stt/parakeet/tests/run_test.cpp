// Whole runs through the C interface: the short and dynamic paths, the
// callbacks and results, repeated runs, bad handles and bad input.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

#include "engine_fixture.hpp"
#include "temp_path.hpp"

namespace pt = parakeet_testing;

namespace {

// The stream is a temporary, so it is flushed and closed when the statement ends, before the path
// goes back to a caller that will load it. The caller removes the file.
std::string write_model(const pt::ModelFile& file, const std::string& name) {
    const std::string path = pt::temp_path(name);
    const std::vector<uint8_t> bytes = pt::serialise(file);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
}

// The generator is seeded afresh on each call, so equal arguments give equal samples and separate
// runs can be compared. The scale is a standard deviation, not a bound on the amplitude.
std::vector<float> noise(int n, uint32_t seed = 9, float scale = 0.3f) {
    std::mt19937 rng(seed);
    std::normal_distribution<float> normal(0.0f, scale);
    std::vector<float> samples(static_cast<size_t>(n));
    for (float& s : samples) s = normal(rng);
    return samples;
}

// 64 mel frames take the short path: 63 steps of 160 samples.
constexpr int kShortSamples = 63 * 160;

// One compute thread: ggml's workers wait by spinning, which a busy machine
// turns into seconds.
parakeet_full_params one_thread() {
    parakeet_full_params params = parakeet_full_default_params(0);
    params.n_threads = 1;
    return params;
}

// What the callbacks of one run saw, together with the answers they give. The params hold a raw
// pointer to it, so it has to outlive the parakeet_full call that uses them.
struct Recorder {
    std::vector<int> progress;
    int begins = 0;
    bool begin_answer = true;
    int polls = 0;
    int abort_at_poll = -1;  // the poll that answers true; -1 never
    int tokens = 0;
};

// The lambdas capture nothing, since only then do they convert to the plain function pointers of
// the C interface. The recorder reaches them through the user_data pointers, each of which must be
// set along with its callback.
parakeet_full_params recording_params(Recorder& r) {
    parakeet_full_params params = one_thread();
    params.progress_callback = [](parakeet_context*, parakeet_state*, int p, void* data) {
        static_cast<Recorder*>(data)->progress.push_back(p);
    };
    params.progress_callback_user_data = &r;
    params.encoder_begin_callback = [](parakeet_context*, parakeet_state*, void* data) {
        auto* rec = static_cast<Recorder*>(data);
        rec->begins++;
        return rec->begin_answer;
    };
    params.encoder_begin_callback_user_data = &r;
    params.abort_callback = [](void* data) {
        auto* rec = static_cast<Recorder*>(data);
        // The count is compared before it is raised, so polls are numbered from 0: abort_at_poll =
        // 3 lets polls 0, 1 and 2 pass and stops the run at the fourth. With -1 the comparison
        // does not hold and the run goes on.
        return rec->polls++ == rec->abort_at_poll;
    };
    params.abort_callback_user_data = &r;
    params.token_callback = [](parakeet_context*, parakeet_state*, const parakeet_token_data*,
                               void* data) { static_cast<Recorder*>(data)->tokens++; };
    params.token_callback_user_data = &r;
    return params;
}

// googletest builds a new fixture for each test, so counters, tokens and features in the state
// start fresh. log_ is constructed before SetUp runs and therefore holds the messages of the model
// load too.
class Runs : public testing::Test {
protected:
    void SetUp() override {
        path_ = write_model(pt::tiny_model(), "parakeet_runs.bin");
        ctx_ =
            parakeet_init_from_file_with_params(path_.c_str(), parakeet_context_default_params());
        ASSERT_NE(ctx_, nullptr) << log_.joined();
    }
    void TearDown() override {
        // TearDown also runs after the fatal assertion in SetUp, with ctx_ still null, so it
        // relies on parakeet_free accepting null.
        parakeet_free(ctx_);
        std::remove(path_.c_str());
    }

    pt::LogCapture log_;
    std::string path_;
    parakeet_context* ctx_ = nullptr;
};

TEST_F(Runs, exactly_n_audio_ctx_frames_take_the_short_path_one_more_the_dynamic) {
    struct Case {
        int samples;
        int frames;
        // The short path reports progress 0 alone; the dynamic path also reports 100 at its end.
        std::vector<int> progress;
    };
    // There is one frame for each step of 160 samples plus one: 10080 / 160 + 1 = 64 and 10240 /
    // 160 + 1 = 65. The pair sits on both sides of the switch between the paths.
    for (const Case& c : {Case{kShortSamples, 64, {0}}, Case{kShortSamples + 160, 65, {0, 100}}}) {
        Recorder r;
        const std::vector<float> samples = noise(c.samples);
        ASSERT_EQ(parakeet_full(ctx_, recording_params(r), samples.data(), c.samples), 0);
        EXPECT_EQ(ctx_->state->mel.n_len, c.frames);
        EXPECT_EQ(r.progress, c.progress) << c.frames;
        EXPECT_EQ(ctx_->state->n_mel_sched, c.frames);
        // The encoder shortens time by 8 and rounds up: 64 frames give 8, and 65 give 9.
        EXPECT_EQ(ctx_->state->n_enc_frames, (c.frames + 7) / 8);
        EXPECT_EQ(r.begins, 1);
    }
}

TEST_F(Runs, a_refused_encoder_start_gives_minus_6_and_no_encoding) {
    const std::vector<float> samples = noise(kShortSamples);
    // Both lengths stay within 64 frames and so on the short path; the doubled input further down,
    // with 127 frames, covers the same refusal on the dynamic path.
    for (int n : {kShortSamples, kShortSamples / 2}) {
        Recorder r;
        r.begin_answer = false;
        // n_encode carries on across runs of one state, so it is read before each run and compared
        // afterwards.
        const int encodes = ctx_->state->n_encode;
        EXPECT_EQ(parakeet_full(ctx_, recording_params(r), samples.data(), n), -6);
        EXPECT_EQ(ctx_->state->n_encode, encodes);
    }
    Recorder r;
    r.begin_answer = false;
    const std::vector<float> longer = noise(kShortSamples * 2);
    EXPECT_EQ(parakeet_full(ctx_, recording_params(r), longer.data(), int(longer.size())), -6);
    EXPECT_TRUE(log_.contains("encoder_begin_callback returned false"));
}

TEST_F(Runs, an_abort_after_the_encoder_gives_minus_6_in_the_decoder_minus_7) {
    const std::vector<float> samples = noise(kShortSamples);
    Recorder after_encoder;
    // The answer at the very first poll already ends the run, and the result is the encoder's
    // code.
    after_encoder.abort_at_poll = 0;
    EXPECT_EQ(parakeet_full(ctx_, recording_params(after_encoder), samples.data(), kShortSamples),
              -6);
    Recorder in_decoder;
    // The fourth poll has to fall inside the decoder. This ties the test to how many polls come
    // before decoding, so a change in where the engine polls can call for another number here.
    in_decoder.abort_at_poll = 3;
    EXPECT_EQ(parakeet_full(ctx_, recording_params(in_decoder), samples.data(), kShortSamples), -7);
    EXPECT_TRUE(log_.contains("failed to decode"));
    EXPECT_EQ(parakeet_full_n_segments(ctx_), 0);
}

TEST_F(Runs, the_same_samples_give_the_same_tokens_and_times_and_no_samples_reuse_the_features) {
    const std::vector<float> samples = noise(kShortSamples * 3);
    parakeet_full_params params = one_thread();
    // Two compute threads instead of one, so the equality also covers work that is split between
    // threads.
    params.n_threads = 2;
    std::vector<std::vector<parakeet_token_data>> runs;
    std::vector<std::string> texts;
    // The last run passes a count of 0: the state still holds the features of the run before and
    // they are encoded again. The default no_context = true keeps the earlier tokens out of each
    // run.
    for (int n : {int(samples.size()), int(samples.size()), 0}) {
        ASSERT_EQ(parakeet_full(ctx_, params, samples.data(), n), 0);
        // The tokens are copied, because the next run works on the same state.
        runs.push_back(ctx_->state->token_data);
        texts.push_back(parakeet_full_n_segments(ctx_) > 0 ? parakeet_full_get_segment_text(ctx_, 0)
                                                           : "");
    }
    ASSERT_FALSE(runs[0].empty()) << "the tiny model emits tokens on noise";
    for (size_t i = 1; i < runs.size(); ++i) {
        // A fatal assertion, because the loop below indexes both lists with the same k.
        ASSERT_EQ(runs[i].size(), runs[0].size());
        for (size_t k = 0; k < runs[0].size(); ++k) {
            EXPECT_EQ(runs[i][k].id, runs[0][k].id);
            EXPECT_EQ(runs[i][k].t0, runs[0][k].t0);
            EXPECT_EQ(runs[i][k].t1, runs[0][k].t1);
        }
        EXPECT_EQ(texts[i], texts[0]);
    }
}

TEST_F(Runs, without_no_context_tokens_accumulate_and_the_lstm_carries_on) {
    const std::vector<float> samples = noise(kShortSamples);
    parakeet_full_params params = one_thread();
    ASSERT_EQ(parakeet_full(ctx_, params, samples.data(), kShortSamples), 0);
    const size_t first = ctx_->state->token_ids.size();
    // With no_context off, the second run adds its tokens to those of the first, so the count must
    // grow. Switching it on again must bring back exactly the first count, which shows that the
    // leftovers were dropped.
    params.no_context = false;
    ASSERT_EQ(parakeet_full(ctx_, params, samples.data(), kShortSamples), 0);
    EXPECT_GT(ctx_->state->token_ids.size(), first);
    params.no_context = true;
    ASSERT_EQ(parakeet_full(ctx_, params, samples.data(), kShortSamples), 0);
    EXPECT_EQ(ctx_->state->token_ids.size(), first);
}

TEST_F(Runs, a_chunk_encodes_at_most_n_audio_ctx_frames) {
    const std::vector<float> samples = noise(kShortSamples * 3);
    parakeet_full_params params = one_thread();
    // 30240 samples make 190 frames of features, yet one chunk schedules 64 of them, which become
    // 64 / 8 = 8 encoder frames. The rest stays in mel without being encoded.
    ASSERT_EQ(parakeet_chunk(ctx_, ctx_->state, params, samples.data(), int(samples.size())), 0);
    EXPECT_GT(ctx_->state->mel.n_len, 64);
    EXPECT_EQ(ctx_->state->n_mel_sched, 64);
    EXPECT_EQ(ctx_->state->n_enc_frames, 8);
}

TEST_F(Runs, null_handles_bad_counts_and_extreme_audio_answer_without_crashing) {
    parakeet_full_params params = one_thread();
    const std::vector<float> samples = noise(kShortSamples);
    EXPECT_EQ(parakeet_full(nullptr, params, samples.data(), kShortSamples), -1);
    EXPECT_EQ(parakeet_full_with_state(ctx_, nullptr, params, samples.data(), kShortSamples), -1);
    EXPECT_EQ(parakeet_chunk(nullptr, nullptr, params, nullptr, 0), -1);
    // A null pointer is refused when the count is positive; with a count of 0 it is accepted, as
    // the fresh state below shows.
    EXPECT_EQ(parakeet_full(ctx_, params, nullptr, 10), -1);
    EXPECT_EQ(parakeet_full(ctx_, params, samples.data(), -5), -1);
    params.n_threads = 0;
    EXPECT_EQ(parakeet_full(ctx_, params, samples.data(), kShortSamples), -1);
    // Restored so that the later runs do not fail on the thread count.
    params.n_threads = 1;
    EXPECT_EQ(parakeet_pcm_to_mel_with_state(nullptr, nullptr, samples.data(), 5, 1), -1);
    EXPECT_EQ(parakeet_init_state(nullptr), nullptr);
    EXPECT_EQ(parakeet_full_n_segments(nullptr), 0);
    EXPECT_STREQ(parakeet_full_get_segment_text(nullptr, 0), "");
    // An index past the last segment gives an empty string, not null, so callers can print the
    // result directly.
    EXPECT_STREQ(parakeet_full_get_segment_text(ctx_, 99), "");
    EXPECT_EQ(parakeet_model_n_vocab(nullptr), 0);
    EXPECT_EQ(parakeet_model_n_vocab(ctx_), 8);
    parakeet_free(nullptr);
    parakeet_free_state(nullptr);

    // No samples and no features: nothing to encode.
    parakeet_state* fresh = parakeet_init_state(ctx_);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(parakeet_full_with_state(ctx_, fresh, params, nullptr, 0), 0);
    EXPECT_TRUE(fresh->segments.empty());
    parakeet_free_state(fresh);

    // Squaring 1e30 or 3.4e38 overflows a float, and 1e-38 lies below the smallest normal float.
    // The sign alternates from sample to sample. No particular transcript is expected, just one of
    // the defined result codes.
    for (float value : {1e30f, -1e30f, 3.4e38f, 1e-38f}) {
        std::vector<float> extreme(size_t(kShortSamples * 2), value);
        for (size_t i = 0; i < extreme.size(); i += 2) extreme[i] = -extreme[i];
        const int result = parakeet_full(ctx_, params, extreme.data(), int(extreme.size()));
        EXPECT_TRUE(result == 0 || result == -6 || result == -7) << value;
    }
}

TEST(RunSetup, a_missing_file_or_gpu_is_logged) {
    pt::LogCapture log;
    EXPECT_EQ(parakeet_init_from_file_with_params("/nonexistent/model.bin",
                                                  parakeet_context_default_params()),
              nullptr);
    EXPECT_TRUE(log.contains("failed to open '/nonexistent/model.bin'"));
    EXPECT_EQ(parakeet_init_from_file_with_params(nullptr, parakeet_context_default_params()),
              nullptr);

    const std::string path = write_model(pt::tiny_model(), "parakeet_gpu.bin");
    parakeet_context_params params = parakeet_context_default_params();
    // A device index that is not found does not stop the load: the context is still created, the
    // message is logged, and the run below has to succeed.
    params.gpu_device = 7;
    parakeet_context* ctx = parakeet_init_from_file_with_params(path.c_str(), params);
    ASSERT_NE(ctx, nullptr);
    EXPECT_TRUE(log.contains("parakeet_backend_init_gpu: no GPU found"));
    EXPECT_EQ(ctx->path_model, path);
    const std::vector<float> samples = noise(kShortSamples);
    EXPECT_EQ(parakeet_full(ctx, one_thread(), samples.data(), kShortSamples), 0);
    parakeet_free(ctx);
    std::remove(path.c_str());
}

TEST(RunSetup, default_params_are_the_documented_ones) {
    // The argument is handed through to strategy unchanged. The thread count is checked as a range
    // from 1 to 4.
    const parakeet_full_params p = parakeet_full_default_params(3);
    EXPECT_EQ(p.strategy, 3);
    EXPECT_GE(p.n_threads, 1);
    EXPECT_LE(p.n_threads, 4);
    EXPECT_TRUE(p.no_context);
    EXPECT_EQ(p.audio_ctx, 0);
    EXPECT_EQ(p.abort_callback, nullptr);
    const parakeet_context_params c = parakeet_context_default_params();
    EXPECT_TRUE(c.use_gpu);
    EXPECT_EQ(c.gpu_device, 0);
}

// The F16 and Q8_0 forms of one F32 model decode a fixed input to the same
// tokens.
TEST(RunWeights, f16_and_q8_0_give_the_tokens_of_f32) {
    pt::Hparams h;
    // Q8_0 packs a row in blocks of 32 values, so a width of 32 fills whole blocks.
    h.n_audio_state = 32;
    h.n_mels = 64;
    h.n_vocab = 6;
    pt::LogCapture log;
    const pt::ModelFile f32 = pt::tiny_model(h, 4);
    std::vector<std::vector<int32_t>> tokens;
    for (int32_t ftype : {0, 1, 7}) {
        // All three engines start from the same F32 weights, so they differ by the rounding of the
        // stored type alone.
        pt::Engine engine(ftype == 0 ? f32 : pt::requantised(f32, ftype));
        ASSERT_TRUE(engine.ok()) << ftype;
        // The fixed seed gives each engine identical features. The chunk call below passes no
        // samples and therefore encodes these.
        engine.set_features(64, 21);
        ASSERT_EQ(parakeet_chunk(engine.ctx, engine.state, one_thread(), nullptr, 0), 0);
        tokens.push_back(engine.state->token_ids);
    }
    // Without this check, three empty token lists would compare equal and prove nothing.
    ASSERT_FALSE(tokens[0].empty());
    EXPECT_EQ(tokens[1], tokens[0]);
    EXPECT_EQ(tokens[2], tokens[0]);
}

}  // namespace
