// The prediction network and the joint against the plain reference, the
// greedy token-and-duration search on scripted logits, and the text and
// times of a run.
#include <gtest/gtest.h>

#include <cmath>

#include "engine_fixture.hpp"

namespace pt = parakeet_testing;

namespace {

// A second LSTM layer lets the test compare carried state for more than the first layer.
pt::Hparams two_lstm_layers() {
    pt::Hparams h;
    h.n_pred_layers = 2;
    return h;
}

// Copies through the backend interface, so the tensor's memory need not be host memory. The byte
// count assumes F32 elements; the values are widened to double to match the reference.
std::vector<double> read(ggml_tensor* t) {
    std::vector<float> raw(size_t(ggml_nelements(t)));
    ggml_backend_tensor_get(t, raw.data(), 0, raw.size() * sizeof(float));
    return {raw.begin(), raw.end()};
}

// Encodes once, then runs eight prediction and joint steps. Neither the engine's state nor the
// reference decoder is reset between steps, so an error in a carried h or c also shows in the
// steps after it.
TEST(PredictionAndJoint, match_the_reference_with_the_state_carried) {
    pt::Engine engine(pt::tiny_model(two_lstm_layers()));
    ASSERT_TRUE(engine.ok());
    parakeet_state& state = *engine.state;
    engine.set_features(40);
    ASSERT_TRUE(parakeet_ensure_encode_sched(*engine.ctx, state, 40));
    ASSERT_TRUE(parakeet_encode_internal(*engine.ctx, state, 0, 1, nullptr, nullptr));
    const pt::Matrix enc = engine.enc_out();

    const pt::ReferenceModel ref = pt::reference_model(engine.file);
    pt::ReferenceDecoder decoder(ref);
    const int blank = engine.ctx->vocab.token_blank;
    // The sequence holds the blank both at the start and later on, a token twice in a row, and id
    // 0.
    const int tokens[] = {blank, 3, 1, 1, 7, 0, blank, 5};
    for (size_t step = 0; step < std::size(tokens); ++step) {
        state.batch.n_tokens = 1;
        state.batch.token[0] = tokens[step];
        ASSERT_TRUE(parakeet_predict(*engine.ctx, state, state.batch, 1, nullptr, nullptr));
        decoder.predict(tokens[step]);
        const std::vector<double> pred = read(state.pred);
        for (size_t i = 0; i < pred.size(); ++i)
            EXPECT_NEAR(pred[i], decoder.pred[i], 1e-5) << step;
        for (size_t layer = 0; layer < 2; ++layer) {
            const std::vector<double> h = read(state.lstm_state[layer].h_state);
            const std::vector<double> c = read(state.lstm_state[layer].c_state);
            for (size_t i = 0; i < h.size(); ++i) {
                EXPECT_NEAR(h[i], decoder.h[layer][i], 1e-5);
                EXPECT_NEAR(c[i], decoder.c[layer][i], 1e-5);
            }
        }
        // Wraps round when there are fewer encoder frames than steps: 40 mel frames at 8 per
        // encoder frame give 5, so the steps use frames 0, 1, 2, 3, 4, 0, 1, 2.
        const int frame = int(step % enc.size());
        state.batch.i_time[0] = frame;
        state.batch.logits[0] = 1;
        ASSERT_TRUE(parakeet_joint(*engine.ctx, state, state.batch, 1));
        const std::vector<double> expected = decoder.joint(enc[size_t(frame)]);
        for (size_t i = 0; i < expected.size(); ++i)
            EXPECT_NEAR(state.logits[i], expected[i], 1e-4);
    }
    // One prediction and one joint per step, so both counters stand at 8.
    EXPECT_EQ(state.n_predict, int(std::size(tokens)));
    EXPECT_EQ(state.n_joint, int(std::size(tokens)));
}

// A script of joint rows over a vocabulary of four pieces and the blank
// (id 4), with durations 0, 1, 2, 3.
struct Script {
    std::vector<std::vector<float>> rows;  // consumed in order
    // One entry for each joint call, including a call that finds no row left.
    std::vector<int> frames_seen;
    std::vector<int> predicted;
    std::vector<parakeet_token_data> emitted;
};

// Five token scores come first, then four duration scores, all zero but the chosen two: row(1, 3)
// sets entries 1 and 8.
std::vector<float> row(int token, int duration_class, float top = 5.0f) {
    std::vector<float> r(5 + 4, 0.0f);
    r[size_t(token)] = top;
    r[5 + size_t(duration_class)] = top;
    return r;
}

// Piece 1 starts with the bytes of U+2581, the word marker. The underscore in piece 2 is the plain
// ASCII character, and piece 3 has no marker.
parakeet_vocab script_vocab() {
    parakeet_vocab vocab;
    parakeet_vocab_build(vocab, {"<unk>", "\xE2\x96\x81the", "_x", "."}, 4);
    return vocab;
}

// Runs the search with the script in place of the network: the callbacks hand out the rows and
// record what the search asks for. The result is the search's own, false when it stopped on a
// failure.
bool run_script(Script& s, int frames, int n_max_tokens = 10) {
    static const uint32_t durations[] = {0, 1, 2, 3};
    static const parakeet_vocab vocab = script_vocab();
    parakeet_tdt_setup setup;
    setup.n_frames = frames;
    setup.blank = 4;
    setup.durations = durations;
    setup.n_max_tokens = n_max_tokens;
    setup.subsampling = 8;
    setup.vocab = &vocab;
    size_t next = 0;
    parakeet_tdt_steps steps;
    steps.joint = [&](int frame) -> const float* {
        s.frames_seen.push_back(frame);
        // Running out of rows plays the part of a failed joint, so a script must hold a row for
        // each call the search is expected to make.
        if (next >= s.rows.size()) return nullptr;
        return s.rows[next++].data();
    };
    steps.predict = [&](int32_t token) {
        s.predicted.push_back(token);
        return true;
    };
    steps.emit = [&](const parakeet_token_data& record) { s.emitted.push_back(record); };
    return parakeet_tdt_search(setup, steps);
}

// Frame 0 moves by 2 to frame 2, the zero duration moves on to frame 3, and the last row reaches
// 4, the frame count. The search ends there without a fourth joint call.
TEST(TdtSearch, a_blank_advances_by_its_duration_and_emits_nothing) {
    Script s;
    s.rows = {row(4, 2), row(4, 0), row(4, 1)};
    ASSERT_TRUE(run_script(s, 4));
    EXPECT_EQ(s.frames_seen, (std::vector<int>{0, 2, 3}));  // 2, then 0 counts as 1
    EXPECT_TRUE(s.emitted.empty());
    EXPECT_TRUE(s.predicted.empty());
}

// With 8 time units per frame, the token at frame 0 lasting 3 frames runs from 0 to 24; the next
// starts at frame 3 and runs from 24 to 32. The second token is predicted too, although it ends
// the run.
TEST(TdtSearch, a_token_is_recorded_then_predicted_and_moves_by_its_duration) {
    Script s;
    s.rows = {row(1, 3), row(3, 1)};
    ASSERT_TRUE(run_script(s, 4));
    EXPECT_EQ(s.frames_seen, (std::vector<int>{0, 3}));
    ASSERT_EQ(s.emitted.size(), 2u);
    EXPECT_EQ(s.predicted, (std::vector<int>{1, 3}));
    const parakeet_token_data& first = s.emitted[0];
    EXPECT_EQ(first.id, 1);
    EXPECT_EQ(first.duration_idx, 3);
    EXPECT_EQ(first.duration, 3);
    EXPECT_EQ(first.frame, 0);
    EXPECT_EQ(first.t0, 0);
    EXPECT_EQ(first.t1, 24);
    EXPECT_TRUE(first.is_word_start);
    EXPECT_FALSE(s.emitted[1].is_word_start);
    // log softmax over the five token outputs: 5 - ln(e^5 + 4).
    EXPECT_NEAR(first.plog, 5.0 - std::log(std::exp(5.0) + 4.0), 1e-5);
    EXPECT_NEAR(first.p, std::exp(first.plog), 1e-6);
    EXPECT_EQ(s.emitted[1].t0, 24);
    EXPECT_EQ(s.emitted[1].t1, 32);
}

// Ten tokens of duration 0 would stay at frame 0 for ever without the limit. The tenth forces a
// step to frame 1, where the blank moves to 2 and ends the run: ten token rows and one blank make
// eleven joint calls.
TEST(TdtSearch, at_most_n_max_tokens_at_one_frame) {
    Script s;
    for (int i = 0; i < 10; ++i) s.rows.push_back(row(2, 0));
    s.rows.push_back(row(4, 1));
    ASSERT_TRUE(run_script(s, 2));
    ASSERT_EQ(s.emitted.size(), 10u);
    for (const auto& record : s.emitted) EXPECT_EQ(record.frame, 0);
    EXPECT_EQ(s.frames_seen.back(), 1);  // the tenth moved on
    EXPECT_EQ(s.frames_seen.size(), 11u);
}

// The duration index is counted from the start of the duration part, so the tie between entries 6
// and 8 of the row resolves to index 1, not 6.
TEST(TdtSearch, equal_largest_logits_pick_the_lower_index) {
    Script s;
    std::vector<float> tie(9, 0.0f);
    tie[2] = tie[3] = 4.0f;          // tokens 2 and 3
    tie[5 + 1] = tie[5 + 3] = 4.0f;  // durations 1 and 3
    s.rows = {tie};
    ASSERT_TRUE(run_script(s, 1));
    ASSERT_EQ(s.emitted.size(), 1u);
    EXPECT_EQ(s.emitted[0].id, 2);
    EXPECT_EQ(s.emitted[0].duration_idx, 1);
    // Very negative scores still compare by size: -2e10 is the larger, at index 0.
    EXPECT_EQ(parakeet_first_max(std::vector<float>{-2e10f, -3e10f}), 0);
}

// The first row emits a token and moves to frame 1 of 3, where the joint answers null. The search
// returns false, but the token already emitted is kept.
TEST(TdtSearch, a_failed_joint_or_prediction_stops_it) {
    Script s;
    s.rows = {row(1, 1)};
    EXPECT_FALSE(run_script(s, 3));  // the second joint has no row
    EXPECT_EQ(s.emitted.size(), 1u);
}

struct PieceCase {
    const char* piece;
    // Whether the piece opens the text; a leading marker then leaves no space.
    bool first;
    const char* text;
};

// A marker inside a piece becomes a space even when the piece is first, while two leading markers
// on a first piece both vanish. The last case has multi-byte letters other than the marker, which
// must pass through unchanged.
TEST(PieceText, markers_become_spaces_and_special_pieces_nothing) {
    const PieceCase cases[] = {
        {"\xE2\x96\x81the", true, "the"},
        {"\xE2\x96\x81the", false, " the"},
        {"cat", false, "cat"},
        {"\xE2\x96\x81\xE2\x96\x81x", true, "x"},
        {"<unk>", false, ""},
        {"<s>", false, ""},
        {"</s>", false, ""},
        {"[BLANK]", false, ""},
        {"a\xE2\x96\x81"
         "b",
         true, "a b"},
        {"\xC3\xA9t\xC3\xA9", false, "\xC3\xA9t\xC3\xA9"},
    };
    for (const PieceCase& c : cases) {
        EXPECT_EQ(sentencepiece_piece_to_text(c.piece, c.first), c.text) << c.piece;
    }
}

// A state holding emitted tokens as a decode would leave them.
struct TextRun {
    parakeet_context ctx;
    parakeet_state state;

    explicit TextRun(std::vector<std::string> pieces) {
        // Taken before the call, whose argument moves the pieces away.
        const int32_t n = int32_t(pieces.size());
        parakeet_vocab_build(ctx.vocab, std::move(pieces), n);
    }
    // The id list and the record list grow together, so one index names the same token in both.
    // Fields not set here are zero.
    void emit(int id, int64_t t0, int64_t t1) {
        parakeet_token_data record{};
        record.id = id;
        record.t0 = t0;
        record.t1 = t1;
        state.token_ids.push_back(id);
        state.token_data.push_back(record);
    }
};

// The ids 0 to 5 follow this order. Some literals are split after the marker because a hex escape
// takes in every hex digit that follows: the "ca" of "cat" would otherwise join \x81.
const std::vector<std::string> kPieces = {"<unk>",
                                          "\xE2\x96\x81the",
                                          "\xE2\x96\x81"
                                          "cat",
                                          ".",
                                          "\xE2\x96\x81"
                                          "again",
                                          ","};

// The full stop was emitted at 48 to 56, but in the segment both its times become 40, the end of
// "cat". The words keep their own times.
TEST(RunText, pieces_join_and_punctuation_takes_the_previous_end) {
    TextRun run(kPieces);
    run.emit(1, 0, 16);
    run.emit(2, 16, 40);
    run.emit(3, 48, 56);
    int announced = 0;
    // Value-initialised, so the callbacks not set here are null. The lambda captures nothing,
    // which lets it convert to a plain function pointer; the counter reaches it through the user
    // data.
    parakeet_full_params params{};
    params.new_segment_callback = [](parakeet_context*, parakeet_state*, int n_new, void* data) {
        *static_cast<int*>(data) += n_new;
    };
    params.new_segment_callback_user_data = &announced;
    parakeet_append_segment(run.ctx, run.state, 0, params);
    ASSERT_EQ(run.state.segments.size(), 1u);
    const parakeet_segment& segment = run.state.segments[0];
    EXPECT_EQ(segment.text, "the cat.");
    ASSERT_EQ(segment.tokens.size(), 3u);
    EXPECT_EQ(segment.tokens[2].t0, 40);
    EXPECT_EQ(segment.tokens[2].t1, 40);
    EXPECT_EQ(segment.tokens[1].t0, 16);
    EXPECT_EQ(announced, 1);
}

// Unknown pieces give empty text, and a run without text makes no segment; the state's records are
// still there afterwards.
TEST(RunText, only_unknown_pieces_append_no_segment_but_keep_the_records) {
    TextRun run(kPieces);
    run.emit(0, 0, 8);
    run.emit(0, 8, 16);
    parakeet_append_segment(run.ctx, run.state, 0, {});
    EXPECT_TRUE(run.state.segments.empty());
    EXPECT_EQ(run.state.token_data.size(), 2u);
}

// Starting at index 1 leaves out the first token. The marker of "again" keeps its space because
// the piece does not open the whole text, though it is the first of this run.
TEST(RunText, a_continued_run_begins_with_a_space) {
    TextRun run(kPieces);
    run.emit(1, 0, 8);
    run.emit(4, 8, 16);
    parakeet_append_segment(run.ctx, run.state, 1, {});
    ASSERT_EQ(run.state.segments.size(), 1u);
    EXPECT_EQ(run.state.segments[0].text, " again");
}

// The comma has no earlier token whose end it could take, so it stays at 8 to 16. The full stop,
// emitted at 30 to 31, moves to 24, where "the" ended.
TEST(RunText, leading_punctuation_keeps_its_own_times) {
    TextRun run(kPieces);
    run.emit(5, 8, 16);
    run.emit(1, 16, 24);
    run.emit(3, 30, 31);
    parakeet_append_segment(run.ctx, run.state, 0, {});
    ASSERT_EQ(run.state.segments.size(), 1u);
    const auto& tokens = run.state.segments[0].tokens;
    EXPECT_EQ(tokens[0].t0, 8);
    EXPECT_EQ(tokens[0].t1, 16);
    EXPECT_EQ(tokens[2].t0, 24);
    EXPECT_EQ(tokens[2].t1, 24);
    EXPECT_EQ(run.state.segments[0].text, ", the.");
}

}  // namespace
