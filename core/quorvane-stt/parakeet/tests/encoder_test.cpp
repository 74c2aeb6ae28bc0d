// The encoder graph against the plain reference: the pre-encoder, the
// positions, the conformer layers, both attention modes and the masking of
// frames past the signal.
#include <gtest/gtest.h>

#include <cmath>

#include "engine_fixture.hpp"

namespace pt = parakeet_testing;

namespace {

pt::Hparams two_layers() {
    pt::Hparams h;
    h.n_audio_layer = 2;
    h.n_conv_kernel = 5;
    return h;
}

double max_difference(const pt::Matrix& a, const pt::Matrix& b) {
    double worst = 0.0;
    for (size_t t = 0; t < a.size(); ++t)
        for (size_t i = 0; i < a[t].size(); ++i)
            worst = std::max(worst, std::abs(a[t][i] - b[t][i]));
    return worst;
}

struct EncodeCase {
    const char* name;
    int features;   // mel frames the state holds
    int requested;  // mel frames the graph is built for
    int frames;     // encoder frames expected
};

class EncoderMatchesReference : public testing::TestWithParam<EncodeCase> {};

TEST_P(EncoderMatchesReference, within_1e4) {
    const EncodeCase& c = GetParam();
    pt::Engine engine(pt::tiny_model(two_layers()));
    ASSERT_TRUE(engine.ok());
    engine.set_features(c.features);
    ASSERT_TRUE(parakeet_ensure_encode_sched(*engine.ctx, *engine.state, c.requested));
    ASSERT_TRUE(parakeet_encode_internal(*engine.ctx, *engine.state, 0, 2, nullptr, nullptr));
    ASSERT_EQ(engine.state->n_enc_frames, c.frames);

    const pt::ReferenceModel ref = pt::reference_model(engine.file);
    const pt::Matrix expected =
        pt::reference_encode(ref, engine.state->mel.data, c.features, c.requested, c.features);
    ASSERT_EQ(expected.size(), size_t(c.frames));
    EXPECT_LT(max_difference(engine.enc_out(), expected), 1e-4);
}

INSTANTIATE_TEST_SUITE_P(Frames, EncoderMatchesReference,
                         testing::Values(EncodeCase{"one_frame", 8, 8, 1},
                                         EncodeCase{"two_frames", 9, 9, 2},
                                         EncodeCase{"a_few_hundred", 300, 300, 38},
                                         EncodeCase{"requested_above_the_features", 100, 160, 20},
                                         EncodeCase{"a_minute", 6000, 6000, 750}),
                         [](const auto& info) { return std::string(info.param.name); });

ggml_tensor* find(ggml_cgraph* gf, const char* name) {
    return ggml_graph_get_tensor(gf, name);
}

TEST(EncoderGraph, the_attention_mode_follows_the_frame_count) {
    pt::Engine engine(pt::tiny_model());
    ASSERT_TRUE(engine.ok());
    struct Mode {
        int mel;
        int64_t T;
        bool local;
    };
    for (const Mode& mode :
         {Mode{6000, 750, false}, Mode{65536, 8192, false}, Mode{65537, 8193, true}}) {
        ASSERT_TRUE(parakeet_enc_out_reserve(*engine.ctx, *engine.state, int(mode.T)));
        engine.state->n_mel_requested = mode.mel;
        ggml_cgraph* gf = parakeet_build_graph_encode(*engine.ctx, *engine.state);
        EXPECT_EQ(engine.state->n_enc_frames, mode.T);
        ggml_tensor* mask = find(gf, "attn_mask");
        ggml_tensor* rel = find(gf, "rel_positions");
        ASSERT_NE(mask, nullptr);
        ASSERT_NE(rel, nullptr);
        EXPECT_EQ(mask->ne[0], mode.local ? 257 : mode.T) << mode.mel;
        EXPECT_EQ(mask->ne[1], mode.T);
        EXPECT_EQ(rel->ne[1], mode.local ? 257 : 2 * mode.T - 1);
        const std::vector<float> positions = parakeet_relative_positions(int(rel->ne[1]));
        const float largest = mode.local ? 128.0f : float(mode.T - 1);
        EXPECT_EQ(positions.front(), largest);
        EXPECT_EQ(positions.back(), -largest);
        EXPECT_EQ(positions[positions.size() / 2], 0.0f);
        EXPECT_EQ(find(gf, "local_mask") != nullptr, mode.local);
        if (mode.local) {
            ggml_tensor* blocks = find(gf, "enc_0_attn_q_u_blocks");
            ASSERT_NE(blocks, nullptr);
            EXPECT_EQ(blocks->ne[1] * blocks->ne[2], 8448);
            EXPECT_EQ(blocks->ne[2], 33);
        }
    }
}

// Above 8192 encoder frames each query sees 128 frames on either side: the
// result equals the reference with every key further away masked out.
TEST(EncoderLocalAttention, equals_the_banded_reference) {
    pt::Engine engine(pt::tiny_model());
    ASSERT_TRUE(engine.ok());
    const int n = 65537;
    engine.set_features(n);
    // Signal ends before the last frames, so the key mask works in the band.
    engine.state->mel.n_len_org = n - 800;
    ASSERT_TRUE(parakeet_ensure_encode_sched(*engine.ctx, *engine.state, n));
    ASSERT_TRUE(parakeet_encode_internal(*engine.ctx, *engine.state, 0, 1, nullptr, nullptr));
    ASSERT_EQ(engine.state->n_enc_frames, 8193);
    const pt::ReferenceModel ref = pt::reference_model(engine.file);
    const pt::Matrix expected = pt::reference_encode(ref, engine.state->mel.data, n, n, n - 800);
    // Over 131,072 values single-precision rounding passes 1e-4 at a few
    // places; a key read from the wrong frame is off by far more.
    EXPECT_LT(max_difference(engine.enc_out(), expected), 5e-4);
}

}  // namespace
