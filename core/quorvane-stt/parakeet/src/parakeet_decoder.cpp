// The prediction network, the joint and the greedy token-and-duration
// search.
#include <algorithm>
#include <cmath>

#include "parakeet_engine.hpp"
#include "parakeet_log.hpp"

// Builds the graph that feeds tokens through the embedding table, the LSTM stack and a linear
// projection. Nothing is read back from it: its results are copies into tensors held by the state,
// the new hidden and cell values of each layer and the projected output in state.pred. Computing
// the graph once therefore advances the state by one step, and computing it again advances it once
// more.
ggml_cgraph* parakeet_build_graph_prediction(parakeet_context& ctx, parakeet_state& state,
                                             int n_tokens) {
    const parakeet_model& model = ctx.model;
    const int64_t P = model.hparams.n_pred_dim;
    ggml_context* c = parakeet_graph_context(state.sched_decode);
    ggml_cgraph* gf = ggml_new_graph_custom(c, parakeet_max_nodes, false);

    ggml_tensor* tokens = ggml_new_tensor_1d(c, GGML_TYPE_I32, n_tokens);
    ggml_set_name(tokens, "token_inp");
    ggml_set_input(tokens);
    ggml_tensor* x = ggml_get_rows(c, model.pred_embed, tokens);  // [P, n]

    // With several tokens the state advances by the last one.
    auto last = [&](ggml_tensor* t) {
        // The offset picks column ne[1] - 1 of a [P, n] tensor, so with a single token it is zero
        // and the view is the whole tensor.
        return ggml_view_1d(c, t, P, size_t(t->ne[1] - 1) * t->nb[1]);
    };
    for (size_t il = 0; il < model.lstm.size(); ++il) {
        const parakeet_lsmt_layer& layer = model.lstm[il];
        ggml_tensor* h = state.lstm_state[il].h_state;
        ggml_tensor* cs = state.lstm_state[il].c_state;
        ggml_format_name(x, "lstm_layer_%d_x_t", int(il));
        // h is one stored column, so all n tokens start from the same earlier state; the columns
        // do not feed one another.
        ggml_tensor* hidden = ggml_add(c, ggml_mul_mat(c, layer.weight_hh, h), layer.bias_h);
        // The order of operands matters: ggml_add repeats its second operand to the shape of the
        // first, and here hidden has one column while the product has n.
        ggml_tensor* gates = ggml_add(c, ggml_mul_mat(c, layer.weight_ih, x), hidden);
        ggml_format_name(gates, "lstm_layer_%d_gates", int(il));
        const size_t f = sizeof(float);
        const int64_t n = gates->ne[1];
        // Each column of gates holds four blocks of P values. The first three share one sigmoid
        // and are the input, forget and output gates; the fourth goes through tanh as the
        // candidate cell value. With P = 4 the blocks start at rows 0, 4, 8 and 12.
        ggml_tensor* ifo = ggml_sigmoid(c, ggml_view_2d(c, gates, 3 * P, n, gates->nb[1], 0));
        ifo = ggml_cont(c, ifo);
        ggml_format_name(ifo, "lstm_layer_%d_ifo", int(il));
        ggml_tensor* i = ggml_view_2d(c, ifo, P, n, ifo->nb[1], 0);
        ggml_tensor* fg = ggml_view_2d(c, ifo, P, n, ifo->nb[1], size_t(P) * f);
        ggml_tensor* o = ggml_view_2d(c, ifo, P, n, ifo->nb[1], size_t(2 * P) * f);
        ggml_tensor* g =
            ggml_tanh(c, ggml_view_2d(c, gates, P, n, gates->nb[1], size_t(3 * P) * f));
        ggml_format_name(g, "lstm_layer_%d_c_t", int(il));
        ggml_tensor* c_new = ggml_add(c, ggml_mul(c, fg, cs), ggml_mul(c, i, g));
        ggml_tensor* h_new = ggml_mul(c, o, ggml_tanh(c, c_new));
        ggml_format_name(h_new, "lstm_layer_%d_h_new", int(il));
        ggml_set_output(h_new);
        // Expanding this copy first puts the gates and c_new into the graph ahead of it, so the
        // old h and cs are read before either is overwritten. h_new uses c_new and not cs, so it
        // is unaffected by the write.
        ggml_build_forward_expand(gf, ggml_cpy(c, last(ggml_cont(c, c_new)), cs));
        ggml_build_forward_expand(gf, ggml_cpy(c, last(ggml_cont(c, h_new)), h));
        x = h_new;
    }
    ggml_set_name(x, "lstm_pred_out");
    ggml_tensor* h_pred =
        ggml_add(c, ggml_mul_mat(c, model.joint_pred_w, last(ggml_cont(c, x))), model.joint_pred_b);
    ggml_set_name(h_pred, "h_pred");
    // state.pred outlives this graph. The joint reads it for every frame until the next token is
    // predicted, which is why a blank needs no prediction run.
    ggml_build_forward_expand(gf, ggml_cpy(c, h_pred, state.pred));
    // The graph is used after its context is freed, so parakeet_graph_context has to hand out a
    // context whose memory ggml_free leaves alone. The joint relies on the same when it reads
    // logits.
    ggml_free(c);
    return gf;
}

// Runs one prediction step and reports failure and abort alike as false. Its output is the changed
// state, not a return value.
bool parakeet_predict(parakeet_context& ctx, parakeet_state& state, const parakeet_batch& batch,
                      int n_threads, parakeet_abort_callback abort_callback,
                      void* abort_user_data) {
    const int64_t t_start_us = ggml_time_us();
    // A count of zero or less still runs one token, so batch.token must hold at least one entry.
    const int n = std::max(1, batch.n_tokens);
    ggml_cgraph* gf = parakeet_build_graph_prediction(ctx, state, n);
    const int64_t t_built_us = ggml_time_us();
    if (!ggml_backend_sched_alloc_graph(state.sched_decode.sched, gf)) {
        PARAKEET_LOG_ERROR("%s: failed to allocate the prediction graph\n", __func__);
        return false;
    }
    const int64_t t_alloc_us = ggml_time_us();
    // The input can be filled only now, since the scheduler gives the tensor its storage during
    // allocation.
    ggml_tensor* tokens = ggml_graph_get_tensor(gf, "token_inp");
    ggml_backend_tensor_set(tokens, batch.token.data(), 0, size_t(n) * sizeof(int32_t));
    const bool ok = ggml_graph_compute_helper(state.sched_decode.sched, gf, n_threads);
    const int64_t t_end_us = ggml_time_us();
    // The times and the run count are updated before the result is checked, so a failed compute is
    // counted too.
    state.t_predict_build_us += t_built_us - t_start_us;
    state.t_predict_alloc_us += t_alloc_us - t_built_us;
    state.t_predict_compute_us += t_end_us - t_alloc_us;
    state.t_predict_us += t_end_us - t_start_us;
    state.n_predict++;
    if (!ok) {
        PARAKEET_LOG_ERROR("%s: failed to compute the prediction graph\n", __func__);
        return false;
    }
    // The callback returns true to abort. It is asked after the compute, so on an abort the LSTM
    // state and state.pred have already moved on.
    if (abort_callback != nullptr) return !abort_callback(abort_user_data);
    return true;
}

// Scores one encoder frame against the stored prediction and leaves the result in state.logits. It
// changes neither the LSTM state nor state.pred, so it can be run for one frame after another with
// the same prediction.
bool parakeet_joint(parakeet_context& ctx, parakeet_state& state, const parakeet_batch& batch,
                    int n_threads) {
    const int64_t t_start_us = ggml_time_us();
    const parakeet_model& model = ctx.model;
    const int64_t D = model.hparams.n_audio_state;
    const int frame = batch.i_time.empty() ? 0 : batch.i_time[0];
    // The limit is the number of columns enc_out has, not the number the last encoder run filled;
    // keeping to the filled ones is left to the search, which stops at n_enc_frames.
    if (frame < 0 || frame >= state.enc_out->ne[1]) {
        PARAKEET_LOG_ERROR("%s: encoder frame %d out of range\n", __func__, frame);
        return false;
    }
    ggml_context* c = parakeet_graph_context(state.sched_decode);
    ggml_cgraph* gf = ggml_new_graph_custom(c, parakeet_max_nodes, false);
    ggml_tensor* enc = ggml_view_1d(c, state.enc_out, D, size_t(frame) * state.enc_out->nb[1]);
    ggml_set_name(enc, "enc_out_view");
    enc = ggml_add(c, ggml_mul_mat(c, model.joint_enc_w, enc), model.joint_enc_b);
    ggml_set_name(enc, "enc");
    ggml_tensor* joint = ggml_add(c, enc, state.pred);
    ggml_set_name(joint, "joint");
    // One row comes out: the token scores with the blank last, then the duration scores.
    // parakeet_tdt_search splits it that way.
    ggml_tensor* logits =
        ggml_add(c, ggml_mul_mat(c, model.joint_net_w, ggml_relu(c, joint)), model.joint_net_b);
    ggml_set_name(logits, "logits");
    ggml_set_output(logits);
    ggml_build_forward_expand(gf, logits);
    ggml_free(c);

    if (!ggml_backend_sched_alloc_graph(state.sched_decode.sched, gf)) {
        PARAKEET_LOG_ERROR("%s: failed to allocate the joint graph\n", __func__);
        return false;
    }
    if (!ggml_graph_compute_helper(state.sched_decode.sched, gf, n_threads)) {
        PARAKEET_LOG_ERROR("%s: failed to compute the joint graph\n", __func__);
        return false;
    }
    const size_t row = size_t(logits->ne[0]);
    state.logits.resize(row * size_t(std::max(1, batch.n_tokens)));
    // The graph yields a single row for the first frame index, so each batch entry that wants
    // logits receives a copy of it. An empty flag list means that all entries want them.
    for (int i = 0; i < std::max(1, batch.n_tokens); ++i) {
        if (batch.logits.empty() || batch.logits[size_t(i)] != 0) {
            ggml_backend_tensor_get(logits, state.logits.data() + row * size_t(i), 0,
                                    row * sizeof(float));
        }
    }
    if (batch.n_tokens == 1) {
        state.t_joint_us += ggml_time_us() - t_start_us;
        state.n_joint++;
    }
    return true;
}

// The comparison is strict, so the lowest index wins a tie: {1, 3, 3} gives 1. An empty span gives
// 0, as do values that are all NaN or not above -1e10.
int parakeet_first_max(std::span<const float> values) {
    int best = 0;
    float best_value = -1e10f;
    for (size_t i = 0; i < values.size(); ++i) {
        if (values[i] > best_value) {
            best_value = values[i];
            best = int(i);
        }
    }
    return best;
}

namespace {

bool starts_with_word_marker(const std::string& piece) {
    return piece.rfind("\xE2\x96\x81", 0) == 0 || (!piece.empty() && piece[0] == '_');
}

}  // namespace

// Walks the encoder frames greedily, taking the best token and the best duration at each step. The
// model is reached only through the callbacks in steps. The loop ends because t never goes back
// and can stand still for only a limited run of tokens. False means that a callback failed or
// asked to stop; tokens emitted before that stay emitted.
bool parakeet_tdt_search(const parakeet_tdt_setup& setup, const parakeet_tdt_steps& steps) {
    const int T = setup.n_frames;
    const int N = int(setup.durations.size());
    // The blank is the last token output and the durations follow it directly. With blank = 4 and
    // three durations, a row holds tokens at 0 to 4 and durations at 5 to 7, so joint must return
    // at least eight floats.
    const size_t n_token_outputs = size_t(setup.blank) + 1;
    int t = 0;
    int emitted = 0;
    while (t < T) {
        const int64_t t_sample_us = ggml_time_us();
        const float* row = steps.joint(t);
        if (row == nullptr) return false;
        if (steps.aborted && steps.aborted()) return false;
        const std::span<const float> tokens(row, n_token_outputs);
        const int token = parakeet_first_max(tokens);
        // With a single duration there is nothing to choose, and with none the duration is 0; in
        // both cases the duration part of the row is not read.
        const int duration_idx =
            N >= 2 ? parakeet_first_max({row + n_token_outputs, size_t(N)}) : 0;
        const int duration = N >= 1 ? int(setup.durations[size_t(duration_idx)]) : 0;

        // A blank emits nothing and leaves the prediction as it was. It must move at least one
        // frame even with duration 0, because the same frame with the same prediction would give
        // the same blank for ever.
        if (token == setup.blank) {
            emitted = 0;
            t += std::max(1, duration);
            continue;
        }
        // Log-softmax over the token scores alone, without the durations. Subtracting the maximum
        // keeps each exponent at or below zero, so exp cannot overflow. For scores {2, 2}, m is 2,
        // sum is 2, plog is 2 - (2 + ln 2) = -0.693 and p is 0.5.
        float m = tokens[0];
        for (float value : tokens) m = std::max(m, value);
        double sum = 0.0;
        for (float value : tokens) sum += std::exp(double(value) - double(m));
        parakeet_token_data record{};
        record.id = token;
        record.duration_idx = duration_idx;
        record.duration = duration;
        record.frame = t;
        record.plog = float(double(tokens[size_t(token)]) - (double(m) + std::log(sum)));
        record.p = std::exp(record.plog);
        // Times are in mel frames. With subsampling 8, a token at t = 5 with duration 3 spans 40
        // to 64. The end is not cut to the last frame, and a duration of 0 gives equal start and
        // end.
        record.t0 = int64_t(setup.subsampling) * t;
        record.t1 = int64_t(setup.subsampling) * (t + duration);
        const auto& pieces = setup.vocab->id_to_token;
        record.is_word_start =
            size_t(token) < pieces.size() && starts_with_word_marker(pieces[size_t(token)]);
        (void)t_sample_us;
        // Emitting comes before predicting, so the token is recorded even when the prediction run
        // then fails or is aborted.
        steps.emit(record);
        if (!steps.predict(token)) return false;

        if (duration >= 1) {
            t += duration;
            // A token of duration 0 stays on its frame so that more can follow there. With
            // n_max_tokens = 10, the tenth such token in a row finds emitted at 9 and forces a
            // move of one frame.
            emitted = 0;
        } else if (emitted + 1 >= setup.n_max_tokens) {
            emitted = 0;
            t += 1;
        } else {
            emitted += 1;
        }
    }
    return true;
}

// Feeds a blank through the prediction network so that state.pred is filled before the first
// joint, then runs the search. Neither the LSTM state nor the token lists are reset here: decoding
// continues from the state it is given and appends to the lists. The batch vectors must already
// have an entry at index 0.
bool parakeet_decode(parakeet_context& ctx, parakeet_state& state, parakeet_batch& batch,
                     int n_threads, const parakeet_full_params& params) {
    const parakeet_vocab& vocab = ctx.vocab;
    batch.n_tokens = 1;
    batch.token[0] = vocab.token_blank;
    batch.i_time[0] = 0;
    batch.logits[0] = 1;
    if (!parakeet_predict(ctx, state, batch, n_threads, params.abort_callback,
                          params.abort_callback_user_data)) {
        return false;
    }
    parakeet_tdt_setup setup;
    setup.n_frames = state.n_enc_frames;
    setup.blank = vocab.token_blank;
    setup.durations = ctx.durations;
    setup.n_max_tokens = ctx.model.hparams.n_max_tokens;
    setup.subsampling = ctx.model.hparams.subsampling_factor;
    setup.vocab = &vocab;

    int64_t t_step_us = 0;
    parakeet_tdt_steps steps;
    steps.joint = [&](int frame) -> const float* {
        batch.n_tokens = 1;
        batch.i_time[0] = frame;
        batch.logits[0] = 1;
        if (!parakeet_joint(ctx, state, batch, n_threads)) return nullptr;
        t_step_us = ggml_time_us();
        // The pointer refers to state.logits, which the next joint overwrites; the search is done
        // with a row before it asks for another.
        return state.logits.data();
    };
    steps.aborted = [&] {
        return params.abort_callback != nullptr &&
               params.abort_callback(params.abort_callback_user_data);
    };
    steps.emit = [&](const parakeet_token_data& record) {
        state.token_ids.push_back(record.id);
        // Sampling time runs from the end of the joint to here, so steps that chose a blank add
        // nothing to it.
        state.t_sample_us += ggml_time_us() - t_step_us;
        state.n_sample++;
        // token_ids and token_data grow together, and parakeet_append_segment pairs them by index.
        // The callback gets a pointer into the vector, which a later push_back may invalidate, and
        // sees the times before refine_timestamps_tdt adjusts them.
        state.token_data.push_back(record);
        if (params.token_callback != nullptr) {
            params.token_callback(&ctx, &state, &state.token_data.back(),
                                  params.token_callback_user_data);
        }
    };
    steps.predict = [&](int32_t token) {
        batch.n_tokens = 1;
        batch.token[0] = token;
        return parakeet_predict(ctx, state, batch, n_threads, params.abort_callback,
                                params.abort_callback_user_data);
    };
    if (setup.n_frames < 1) return true;
    return parakeet_tdt_search(setup, steps);
}

// Turns each three-byte word marker into a space and copies all other bytes unchanged, so
// multi-byte characters stay whole. With first set, markers before any text are dropped: marker
// plus "he" gives "he", and " he" otherwise.
std::string sentencepiece_piece_to_text(const std::string& piece, bool first) {
    if (piece == "<s>" || piece == "</s>" || piece == "<unk>" || piece == "[BLANK]") return {};
    std::string text;
    for (size_t i = 0; i < piece.size();) {
        if (piece.compare(i, 3, "\xE2\x96\x81") == 0) {
            if (!(first && text.empty())) text += ' ';
            i += 3;
        } else {
            text += piece[i++];
        }
    }
    return text;
}

// Gives a punctuation mark no length of its own by moving it to the end of the token before it. If
// a word ends at 64 and a full stop spans 72 to 80, the stop becomes 64 to 64.
void refine_timestamps_tdt(const parakeet_vocab& vocab, std::vector<parakeet_token_data>& records) {
    static constexpr std::string_view punctuation = ".,!?;:'\"-()[]{}";
    int64_t prev_end = -1;
    for (parakeet_token_data& record : records) {
        std::string_view piece;
        if (record.id >= 0 && size_t(record.id) < vocab.id_to_token.size()) {
            piece = vocab.id_to_token[size_t(record.id)];
        }
        if (piece.substr(0, 3) == "\xE2\x96\x81") {
            piece.remove_prefix(3);
        } else if (!piece.empty() && piece[0] == '_') {
            piece.remove_prefix(1);
        }
        const bool is_punctuation =
            piece.size() == 1 && punctuation.find(piece[0]) != std::string_view::npos;
        if (is_punctuation) {
            // prev_end is not changed here, so a run of marks such as "?!" lands on the same time.
            // Marks before the first other token keep their own times.
            if (prev_end >= 0) record.t0 = record.t1 = prev_end;
        } else {
            prev_end = record.t1;
        }
    }
}

// Gathers the tokens from first_token to the end into one segment. The times are refined on the
// segment's copies, so state.token_data keeps the raw ones.
void parakeet_append_segment(parakeet_context& ctx, parakeet_state& state, size_t first_token,
                             const parakeet_full_params& params) {
    parakeet_segment segment;
    const auto& pieces = ctx.vocab.id_to_token;
    for (size_t i = first_token; i < state.token_ids.size(); ++i) {
        const int32_t id = state.token_ids[i];
        // Being const like the vocabulary's elements, this lets the conditional below yield a
        // reference to either string without a copy.
        const std::string empty;
        const std::string& piece =
            id >= 0 && size_t(id) < pieces.size() ? pieces[size_t(id)] : empty;
        if (!piece.empty()) {
            // Only the state's very first text loses its leading space; later segments keep
            // theirs. Special pieces give no text, so the piece after them still counts as first.
            segment.text +=
                sentencepiece_piece_to_text(piece, first_token == 0 && segment.text.empty());
        }
        if (i < state.token_data.size()) segment.tokens.push_back(state.token_data[i]);
    }
    refine_timestamps_tdt(ctx.vocab, segment.tokens);
    // Tokens that produce no text, such as special pieces alone, make no segment and no callback.
    if (segment.text.empty()) return;
    state.segments.push_back(std::move(segment));
    if (params.new_segment_callback != nullptr) {
        params.new_segment_callback(&ctx, &state, 1, params.new_segment_callback_user_data);
    }
}
